//! `#[keep]`: returns the item it is put on unchanged. The end-to-end
//! benchmark compares `#[data_struct]` against it, so the difference is what
//! the plug-in costs beyond the compiler's own attribute-macro round trip.

extern crate proc_macro;

use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn keep(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}
