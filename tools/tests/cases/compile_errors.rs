use data_struct::data_struct;

#[data_struct(FooMarker,, BarMarker)]
pub struct Foo;

#[data_struct(BazMarker)]
pub struct Baz<T>(T);

#[data_struct(QuxMarker)]
pub fn qux() {}

pub struct Kept;
