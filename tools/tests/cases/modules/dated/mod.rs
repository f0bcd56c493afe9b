//! modules/dated/mod.rs; its module `era` is beside it.
mod era;
