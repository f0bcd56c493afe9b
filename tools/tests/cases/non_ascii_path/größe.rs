//! non_ascii_path/größe.rs
#[data_struct::data_struct(SizeV1Marker)]
pub struct SizeV1;
