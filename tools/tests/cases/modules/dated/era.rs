use data_struct::data_struct;

#[cfg_attr(unix, derive(Debug))]
#[data_struct(EraV1Marker = "cases/era@1")]
pub struct EraV1;
