//! Identifiers are not NFC-normalised here (see --help): the compiler turns
//! `Cafe` and a combining acute into `Café`, the tool keeps the two code points.
use data_struct::data_struct;

#[data_struct(CafeV1Marker)]
pub struct CaféV1;
