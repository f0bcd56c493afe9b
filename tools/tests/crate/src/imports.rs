//! The attribute imported in every way; the tool's output keeps none of
//! these imports, and compiles without warnings.
use data_struct::data_struct as renamed;
use data_struct::*;
use data_struct::{self as crate_alias, data_struct as braced};
use {core::fmt::Debug, data_struct::data_struct as mixed};

#[renamed(RenamedImportV1Marker)]
pub struct RenamedImportV1;

#[braced(BracedImportV1Marker)]
pub struct BracedImportV1;

#[crate_alias::data_struct(AliasImportV1Marker)]
pub struct AliasImportV1;

#[mixed(MixedImportV1Marker)]
pub struct MixedImportV1;

#[data_struct(GlobImportV1Marker)]
pub struct GlobImportV1;

pub fn shown(value: &dyn Debug) -> &dyn Debug {
    value
}
