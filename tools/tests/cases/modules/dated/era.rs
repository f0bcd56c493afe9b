use data_struct::data_struct;

#[data_struct(EraV1Marker = "cases/era@1")]
pub struct EraV1;
