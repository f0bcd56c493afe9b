/// Doc.
pub(crate) struct S { a: Vec<u8>, b: &'static str }
