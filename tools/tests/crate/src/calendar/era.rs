use data_struct::data_struct;

#[data_struct(EraV1Marker = "fixture/era@1")]
pub struct EraV1;
