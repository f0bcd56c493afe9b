//! The preview tool's fixture crate: items in module files and folders, a
//! renamed module file, an item behind a feature and one made by a macro.
use data_struct::data_struct;

pub mod calendar;
pub mod imports;
pub mod numbers;
#[path = "other_name.rs"]
pub mod renamed;
pub mod inline {
    pub mod deep;
}

#[data_struct(RootV1Marker)]
pub struct RootV1;

#[cfg_attr(feature = "datagen", data_struct(GatedV1Marker))]
pub struct GatedV1;

#[cfg(feature = "never")]
pub mod absent;

#[cfg(feature = "macros")]
macro_rules! made {
    ($name:ident, $marker:ident) => {
        #[data_struct($marker = "fixture/made@1")]
        pub struct $name;
    };
}
#[cfg(feature = "macros")]
made!(MadeV1, MadeV1Marker);

// The plug-in refuses this one: the compiler fails with the feature on.
#[cfg(feature = "broken")]
#[data_struct(1)]
pub struct BrokenV1;
