//! Every item that carries the attribute is expanded; the rest is kept.
use data_struct::data_struct;

/// A plain struct: its other attributes, before and after, stay on it.
#[derive(Debug)]
#[data_struct(FooV1Marker, BarV1Marker = "demo/bar@1")]
#[repr(C)]
pub struct FooV1<'data> {
    pub message: &'data str,
}

const LIMIT: usize = { 3 };

pub mod nested {
    use super::*;

    #[data_struct(marker(BazV1Marker, "demo/baz@1", fallback_by = "region", extension_key = "ca"))]
    pub enum Choice<const N: usize = { 3 }> where [(); N]: Sized {
        A,
        B = 2,
    }

    #[data_struct]
    pub(crate) union Bits {
        pub word: u32,
        pub bytes: [u8; 4],
    }
}

fn main() -> Result<(), ()> {
    let _ = LIMIT;
    Ok(())
}
