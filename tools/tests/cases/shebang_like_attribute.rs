#! /* a comment */ [allow(unused)]
//! `#!` then `[` on the first line, even after spaces and comments, is an
//! inner attribute, not a shebang.
use data_struct::data_struct;

#[data_struct(FooV1Marker)]
pub struct FooV1;
