//! The `#[data_struct(...)]` attribute for locale-data types.
//!
//! Put [`#[data_struct]`](macro@data_struct) on the struct, enum or union of a
//! locale-data type to declare the data markers named in its arguments and
//! derive the data-provider traits for the item. The attribute's page is the
//! reference: the argument grammar, what is generated, and every message with
//! its fix.
//!
//! The work is done by a C++ core; this crate only declares the attribute and
//! moves tokens between the compiler and the core.

extern crate proc_macro;

// The build script compiles the bridge optimised as a library of its own
// (Cargo builds proc-macro crates without optimisation); should that fail,
// or should Cargo optimise this crate itself, it is compiled here. Rustdoc
// is not given that library's search path, and needs no optimised code;
// Clippy takes the module too, so that it checks the bridge.
#[cfg(all(data_struct_optimized_bridge, not(doc), not(clippy)))]
extern crate data_struct_bridge as bridge;
#[cfg(any(not(data_struct_optimized_bridge), doc, clippy))]
mod bridge;

use proc_macro::TokenStream;

#[doc = include_str!("../docs/guide.md")]
#[proc_macro_attribute]
pub fn data_struct(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(args, item)
}
