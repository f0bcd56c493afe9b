//! Test stand-in for the `pemmery` library: only its `Pemm` derive.
//!
//! `#[derive(Pemm)]` gives the type a documented inherent `const PEMM:
//! &'static str` holding its `#[pemmery ...]` attributes, written out by
//! `standin_derive` in a fixed form (see there), so that tests can see both
//! that the derive ran and which attributes it was given.

pub use standin_derive::Pemm;
