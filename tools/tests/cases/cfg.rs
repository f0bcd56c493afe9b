//! `cfg` and `cfg_attr` on items apply before the attribute, as in the
//! compiler, when their predicates are constant; others are kept, with a note.
use data_struct::data_struct;

/// Gone, with its markers.
#[cfg(any())]
#[data_struct(GoneV1Marker)]
pub struct GoneV1;

/// Gone too: the cfg may come after the attribute.
#[data_struct(LateGoneV1Marker)]
#[cfg(not(all()))]
pub struct LateGoneV1;

/// Kept, without its true cfgs.
#[cfg(all())]
#[data_struct(KeptV1Marker)]
#[cfg(not(any(false, not(true))))]
pub struct KeptV1;

/// The pemmery attributes reach the item and its markers.
#[data_struct(PemmV1Marker)]
#[cfg_attr(all(), derive(pemmery::Pemm))]
#[cfg_attr(any(), pemmery(dropped))]
#[cfg_attr(all(), pemmery(first), cfg_attr(true, pemmery(second)))]
pub struct PemmV1;

/// The attribute itself behind a true cfg_attr.
#[cfg_attr(all(), data_struct(GuardedV1Marker))]
pub struct GuardedV1;

/// Not evaluated: kept as written, and expanded.
#[cfg(feature = "serde")]
#[cfg_attr(unix, data_struct(UnixV1Marker))]
#[data_struct(FeatureV1Marker)]
pub struct FeatureV1;

#[cfg(any())]
mod gone {
    #[data_struct(InGoneModuleV1Marker)]
    pub struct InGoneModuleV1;
}

fn main() {}
