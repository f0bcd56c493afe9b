//! Generic parameter lists and where clauses.

pub struct Borrowed<'data>(&'data [u8]);

pub struct Outlives<'a, 'b: 'a, 'c: 'a + 'b, 'd:> {
    pub a: &'a u8,
    pub b: &'b u8,
    pub c: &'c u8,
    pub d: &'d u8,
}

pub struct ConstDefaults<
    const N: usize,
    const M: usize = { 1 + 2 },
    const DELTA: i32 = -1,
    const MARK: char = 'c',
    const ON: bool = true,
    const BYTE: u8 = b'x',
>;

pub struct Sized2<T, U: Clone, V: ?Sized, W: Clone + Send + 'static = u8, X = Vec<u8>> {
    pub t: T,
    pub u: U,
    pub w: W,
    pub x: X,
    pub v: Box<V>,
}

pub struct Bounded<
    T: Iterator<Item = u8>,
    U: for<'a> Fn(&'a u8) -> &'a u8,
    V: Iterator<Item: Clone + Send>,
    W: std::ops::Add<Output = W> + Copy,
    X: ?Sized + AsRef<[u8]>,
    Y: (Clone) + 'static,
>(T, U, Box<V>, W, Box<X>, Y);

pub struct LifetimesLast<T, const N: usize, 'a, 'b: 'a>(&'a [T; N], &'b ());

pub struct MixedTrailing<T, 'a,>(&'a T);

pub struct Empty<>;

pub struct SimpleWhere<T>
where
    T: Clone,
{
    pub value: T,
}

pub struct TupleWhere<T>(T)
where
    T: Clone + Default,;

pub struct ManyPredicates<'a, T, U>
where
    'a: 'static,
    T: 'a + ?Sized,
    for<'b> &'b T: IntoIterator<Item = &'b U>,
    <T as ToOwned>::Owned: Send,
    Self: Sized,
    Vec<U>: Default,
    [U; 2]: Copy,
    (T, U): Sized,
    U:,
{
    pub t: &'a T,
    pub u: U,
}

pub struct WhereNothing where;

pub struct WhereNothingBraced where {}

pub struct UnitWhere<T> where T: Copy;

pub enum EnumWhere<T>
where
    T: Copy,
{
    A(T),
}

pub union UnionWhere<T: Copy>
where
    T: Clone,
{
    pub a: T,
}

pub struct ConstWhere<const N: usize>
where
    [u8; N]: Sized,
    [(); N * 2]:,
{
    pub data: [u8; N],
}
