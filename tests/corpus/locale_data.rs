//! Data structs of the kind a locale-data provider keeps: borrowed strings,
//! packed tables, trait-typed containers and versioned payloads.

#[derive(Debug, Clone, PartialEq)]
#[cfg_attr(feature = "serde", derive(serde::Deserialize))]
pub struct MonthNamesV1<'data> {
    #[cfg_attr(feature = "serde", serde(borrow))]
    pub abbreviated: [std::borrow::Cow<'data, str>; 12],
    pub wide: Option<Box<[std::borrow::Cow<'data, str>]>>,
}

#[repr(C, packed(2))]
pub struct PackedRange {
    pub start: u32,
    pub len: u16,
}

pub struct Table<'trie, K: Ord + ?Sized + 'trie, V, const BUCKETS: usize = 64>
where
    V: Clone + for<'de> serde::Deserialize<'de>,
    <K as ToOwned>::Owned: Ord,
{
    index: &'trie [u16; BUCKETS],
    keys: std::marker::PhantomData<fn(&K) -> std::cmp::Ordering>,
    values: Vec<(u32, V)>,
}

pub enum Payload<'data, T: 'static + ?Sized = [u8]> {
    Borrowed(&'data T),
    Owned(Box<T>),
    Static(&'static T),
    Lazy(std::sync::OnceLock<Box<dyn Fn() -> Box<T> + Send + Sync + 'data>>),
}

#[non_exhaustive]
pub enum Version {
    V1 = 1,
    V2 = Version::V1 as isize + 1,
    Next = { let base = 10; base * 2 },
}

pub struct Callbacks<'cb> {
    pub on_load: Option<&'cb mut dyn FnMut(&str) -> Result<(), Box<dyn std::error::Error>>>,
    pub filter: for<'s> fn(&'s str, usize) -> Option<&'s str>,
    pub raw: unsafe extern "C" fn(*const std::ffi::c_char, ...) -> i32,
    pub cleanup: Option<unsafe fn(*mut ())>,
}

pub struct Iterated<I>
where
    I: Iterator,
    I::Item: AsRef<str>,
    for<'x> &'x I: IntoIterator<Item = &'x I::Item>,
{
    inner: std::iter::Peekable<I>,
    last: Option<<I as Iterator>::Item>,
}

pub union Slot<T: Copy> {
    pub value: T,
    pub next_free: Option<std::num::NonZeroU32>,
    pub raw: [u8; std::mem::size_of::<usize>() * 2],
}
