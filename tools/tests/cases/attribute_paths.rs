//! The attribute under its other names: its full path, imports that rename
//! it or its crate, and a path given with --attribute.
use data_struct as dsc;
use data_struct::{self as crate_alias, data_struct as braced};
use data_struct::data_struct as ds;

#[data_struct::data_struct(FullV1Marker)]
pub struct FullV1;

#[::data_struct::data_struct(RootedV1Marker)]
pub struct RootedV1;

#[ds(RenamedV1Marker)]
pub struct RenamedV1;

#[braced(BracedV1Marker)]
pub struct BracedV1;

#[dsc::data_struct(CrateRenamedV1Marker)]
pub struct CrateRenamedV1;

#[crate_alias::data_struct(SelfRenamedV1Marker)]
pub struct SelfRenamedV1;

// Named by --attribute, as for a dependency renamed in Cargo.toml.
#[plugin::data_struct(OptionV1Marker)]
pub struct OptionV1;

// Not the attribute.
#[data_struct::other(NotV1Marker)]
#[ds::data_struct(NotEitherV1Marker)]
pub struct NotV1;
