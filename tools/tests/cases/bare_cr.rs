//! A CR that does not end a line is refused in a string, as the compiler refuses it.
#[data_struct(FooV1Marker = "demo/foo@1")]
pub struct FooV1;
