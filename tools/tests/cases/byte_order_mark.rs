//! A byte-order mark before the first line is skipped, as the compiler skips it.
use data_struct::data_struct;

#[data_struct(FooV1Marker)]
pub struct FooV1;
