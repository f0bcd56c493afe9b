//! A false inner `cfg` at the top of the file leaves the crate empty.
#![cfg(not(true))]
use data_struct::data_struct;

#[data_struct(GoneV1Marker)]
pub struct GoneV1;
