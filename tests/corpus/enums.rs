//! Enum bodies: variants of every shape and discriminants of every
//! expression form.

pub enum Shapes {
    Unit,
    Tuple(u8, u16),
    Named { x: u8, y: u16 },
    EmptyTuple(),
    EmptyNamed {},
    Trailing(u8,),
    TrailingNamed { x: u8, },
}

#[repr(i64)]
pub enum Discriminants {
    Shift = 1 << 3,
    Call = foo::<A, B>(),
    Negative = -1,
    Block = {
        const X: i64 = 1;
        X
    },
    Cast = 1 as isize,
    Branch = if true { 1 } else { 2 },
    Indexed = [1, 2][0],
    Field = (1, 2).0,
    Macro = mac!(x, y),
    Path = crate::consts::BASE + Self::OFFSET,
    Method = u8::MAX.count_ones() as i64,
    Unary = !0 & 0xff,
    Compare = (1 < 2) as i64,
    Hex = 0x7f_i64,
    Nested = ((1 + 2) * (3 - 4)) / 5 % 6,
    Match = match 3 { 0 => 1, _ => 2 },
    Struct = S { a: 1 }.a,
    Closure = (|x: i64| x + 1)(2),
}

#[repr(u8)]
pub enum WithFieldsAndDiscriminants {
    A(u8) = 1,
    B { x: u16 } = 2,
    C = 3,
}

pub enum Attributed<'data> {
    #[serde(borrow)]
    Borrowed(#[serde(borrow)] &'data str),
    #[cfg(feature = "alloc")]
    Owned(String),
}

enum Trailing {
    A,
    B,
}

pub enum Never {}
