//! --cfg and --features decide the predicates on the names they set; other
//! names stay undecided, with a note.
#![cfg(not(feature = "absent"))]
use data_struct::data_struct;

#[cfg(feature = "datagen")]
#[data_struct(FeatureOnV1Marker)]
pub struct FeatureOnV1;

/// Gone: a feature not listed is off once --features is given.
#[cfg(feature = "absent")]
#[data_struct(FeatureOffV1Marker)]
pub struct FeatureOffV1;

#[cfg_attr(all(feature = "extra", feature = "more"), data_struct(GuardedV1Marker))]
pub struct GuardedV1;

#[cfg(all(local, flavour = "sweet", not(flavour = "sour")))]
#[data_struct(ValuedV1Marker)]
pub struct ValuedV1;

/// Gone: `local` is set.
#[cfg(not(local))]
#[data_struct(NotLocalV1Marker)]
pub struct NotLocalV1;

/// Gone: `feature` alone is no feature, and not set with --cfg.
#[cfg(feature)]
#[data_struct(BareFeatureV1Marker)]
pub struct BareFeatureV1;

/// Undecided: `unix` is not set here.
#[cfg(any(unix, feature = "absent"))]
#[data_struct(UnixV1Marker)]
pub struct UnixV1;

mod off {
    #![cfg(flavour = "sour")]
    #[data_struct(InOffModuleV1Marker)]
    pub struct InOffModuleV1;
}
