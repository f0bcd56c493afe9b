//! modules/plain.rs
#[data_struct::data_struct(PlainV1Marker)]
pub struct PlainV1;

#[data_struct::data_struct(1)]
pub struct RefusedV1;
