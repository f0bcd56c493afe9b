//! What `use` declarations import of the attribute alone is left out: whole
//! declarations with their attributes, or entries of braces (a glob of the
//! attribute's crate too); re-exports and other imports stay.
use data_struct::data_struct;
pub(crate) use data_struct::data_struct as crate_wide;
#[allow(unused_imports)]
use data_struct::{self as dsc, data_struct as braced};
use data_struct as plain_crate;
pub use data_struct::data_struct as reexported;
use std::fmt;
use {data_struct::data_struct as mixed, std::fmt::Debug};
use data_struct::*;
use {data_struct::*, std::fmt::Write};
use std::*;

mod inner {
    use data_struct::data_struct;

    #[data_struct(InnerV1Marker)]
    pub struct InnerV1;
}

#[data_struct(OuterV1Marker)]
pub struct OuterV1;
