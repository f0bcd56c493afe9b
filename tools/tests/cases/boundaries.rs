#![allow(dead_code)]
use data_struct::data_struct;

fn apply<T: Fn(u8) -> u8>(t: T) -> Vec<u8> where T: Copy { vec![t(1)] }
static TABLE: [u8; 2] = { [1, 2] };

#[data_struct(AMarker)]
pub struct A<const N: usize = { 1 }>(u8) where [(); N]: Sized;

pub(crate) mod outer {
    #[cfg(test)]
    mod inner {
        use data_struct::data_struct;
        #[data_struct]
        struct B { f: fn() -> u8 }
    }
}

// The first data_struct attribute is expanded, then the second, which the
// first expansion left on the item, as the compiler does.
#[data_struct(CMarker)]
#[data_struct(DMarker)]
struct C;

fn body() {
    // Items inside function bodies are left alone.
    #[data_struct(EMarker)]
    struct E;
}
