#!/usr/bin/env run-cargo-script
#![deny(missing_docs)]
//! A shebang line is skipped, as the compiler skips it; `#![` on the first
//! line would be an inner attribute instead.
use data_struct::data_struct;

/// The item.
#[data_struct(FooV1Marker)]
pub struct FooV1;
