//! modules/inline/nested.rs: a module file inside an inline module.
#[data_struct::data_struct(NestedV1Marker)]
pub struct NestedV1;
