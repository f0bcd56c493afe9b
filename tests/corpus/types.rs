//! Field types of every form.

pub struct Paths {
    pub map: std::collections::HashMap<String, Vec<Option<u8>>>,
    pub marker: ::core::marker::PhantomData<()>,
    pub turbofish: Vec::<u8>,
    pub nested: Vec<Vec<Vec<u8>>>,
    pub shifted: Option<Vec<u8>>,
    pub args: Foo<'static, u8, 3, { 1 + 2 }, -1, 'c', true, Item = u8>,
    pub selfish: Self,
    pub relative: self::Local,
    pub parent: super::Parent,
    pub root: crate::Root,
    pub raw: r#type,
}

pub struct Qualified<T: Iterator> {
    pub item: <T as Iterator>::Item,
    pub short: <T>::Item,
    pub deep: <Vec<u8> as IntoIterator>::IntoIter,
    pub chained: <<T as Iterator>::Item as ToOwned>::Owned,
}

pub struct Pointers<'a> {
    pub shared: &'a str,
    pub unique: &'a mut [u8],
    pub constant: *const u8,
    pub mutable: *mut (),
    pub nested: &'static &'a u8,
    pub elided: &'static [u8],
    pub double: &&u8,
}

pub struct Arrays<const N: usize> {
    pub fixed: [u8; 4],
    pub scaled: [u8; N * 2],
    pub nested: [[u8; 2]; { 3 + 1 }],
    pub slice_ref: &'static [u8],
    pub sized: [u8; std::mem::size_of::<u64>()],
}

pub struct Tuples {
    pub unit: (),
    pub one: (u8,),
    pub two: (u8, u16),
    pub nested: ((),),
    pub paren: (u8),
}

pub struct Functions {
    pub plain: fn(),
    pub unsafe_fn: unsafe fn(u8) -> u8,
    pub c_variadic: extern "C" fn(i32, ...) -> i32,
    pub unsafe_c: unsafe extern "C" fn(x: i32, ...),
    pub default_abi: extern fn(),
    pub higher: for<'a> fn(&'a u8) -> &'a u8,
    pub never: fn(u8, u16,) -> !,
    pub named: fn(_: u8, name: u16),
    pub returns_fn: fn() -> fn() -> u8,
}

pub struct Traits {
    pub boxed: Box<dyn Fn(u8) -> u16 + Send + 'static>,
    pub iter: Option<Box<dyn Iterator<Item = u8>>>,
    pub higher: Box<dyn for<'a> Fn(&'a u8)>,
    pub unsized_ok: Box<dyn ?Sized + Tr>,
    pub paren: &'static (dyn Tr + Send),
    pub paren_box: Box<(dyn Tr)>,
    pub sugar: Box<dyn FnMut(&mut u8, u8,)>,
    pub opaque: impl Clone + Send,
    pub bare_paren: (dyn Tr),
}

pub struct Unusual {
    pub never: !,
    pub inferred: _,
    pub mac: mac!(u8),
    pub path_mac: path::mac![x],
    pub brace_mac: mac! { y },
    pub nested_mac: Vec<mac!()>,
}
