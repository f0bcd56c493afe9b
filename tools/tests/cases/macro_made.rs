//! Items made by a macro are not expanded by the tool's reading: a note
//! says so, the exit status is 3, and the attribute's `use` stays, since the
//! macro still needs it.
use data_struct::data_struct;

macro_rules! made {
    ($name:ident) => {
        #[data_struct]
        pub struct $name;
    };
}

made!(MadeV1);

fn body() {
    #[data_struct(InBodyMarker)]
    struct InBody;
}
