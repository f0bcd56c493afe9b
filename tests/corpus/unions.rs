//! Unions: named fields only, with generics and attributes.

#[repr(C)]
pub union IntOrFloat {
    pub int: u32,
    pub float: f32,
}

pub union Borrowed<'a> {
    pub bytes: &'a [u8; 4],
    pub word: &'a u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub union Generic<T: Copy, const N: usize> {
    pub one: T,
    pub many: [T; N],
    #[doc = "raw view"]
    raw: std::mem::ManuallyDrop<[u8; 16]>,
}

pub(crate) union Trailing {
    a: u8,
}
