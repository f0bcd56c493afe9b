//! The `use` declarations that import only the attribute are left out,
//! with their attributes; re-exports and other imports stay.
use data_struct::data_struct;
pub(crate) use data_struct::data_struct as crate_wide;
#[allow(unused_imports)]
use data_struct::{self as dsc, data_struct as braced};
use data_struct as plain_crate;
pub use data_struct::data_struct as reexported;
use std::fmt;
use {data_struct::data_struct as mixed, std::fmt::Debug};
use data_struct::*;

mod inner {
    use data_struct::data_struct;

    #[data_struct(InnerV1Marker)]
    pub struct InnerV1;
}

#[data_struct(OuterV1Marker)]
pub struct OuterV1;
