//! An out-of-line module inside an inline one: in the inline module's folder.
use data_struct::data_struct;

#[data_struct(DeepV1Marker)]
pub struct DeepV1;
