//! modules/plain.rs
#[data_struct::data_struct(PlainV1Marker)]
pub struct PlainV1;
