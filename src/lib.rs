//! The `#[data_struct(...)]` attribute.
//!
//! Put it on the struct, enum or union of a locale-data type to declare the
//! data markers named in its arguments and derive the data-provider traits for
//! the item. The work is done by a C++ core; this crate only declares the
//! attribute and moves tokens between the compiler and the core.

extern crate proc_macro;

// The build script compiles the bridge optimised as a library of its own
// (Cargo builds proc-macro crates without optimisation); should that fail,
// or should Cargo optimise this crate itself, it is compiled here. Rustdoc
// is not given that library's search path, and needs no optimised code.
#[cfg(all(data_struct_optimized_bridge, not(doc)))]
extern crate data_struct_bridge as bridge;
#[cfg(any(not(data_struct_optimized_bridge), doc))]
mod bridge;

use proc_macro::TokenStream;

/// Declares the data markers named in the arguments for the annotated struct,
/// enum or union, and derives `Harlable` and `Mivvel` for it.
///
/// ```ignore
/// #[data_struct(FooV1Marker, BarV1Marker = "demo/bar@1")]
/// pub struct FooV1<'data> {
///     pub message: &'data str,
/// }
/// ```
#[proc_macro_attribute]
pub fn data_struct(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(args, item)
}
