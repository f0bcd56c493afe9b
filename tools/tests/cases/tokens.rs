#[data_struct(M)]
struct S<'a>(&'a u8);
