//! `mod name;` is followed as the compiler follows it. This file is no
//! mod.rs, lib.rs or main.rs: its modules are in the folder modules/.
use data_struct::data_struct;

mod plain;
mod dated;
#[path = "modules_elsewhere/renamed.rs"]
mod renamed;
mod inline {
    mod nested;
}
/// Not read: its cfg is false.
#[cfg(any())]
mod gone;
mod missing;
mod both;

#[data_struct(RootV1Marker)]
pub struct RootV1;
