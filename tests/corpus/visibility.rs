//! Every visibility on items and fields.

pub struct Public;
pub(crate) struct CrateWide;
pub(self) struct Private;
pub(super) struct Parent;
pub(in crate::provider) struct InModule;
pub(in self::nested::deeper) struct InNested;
pub(in super::super) struct InGrandParent;
pub(in ::crate_root) struct InAbsolute;
struct Inherited;

pub struct Fields {
    pub a: u8,
    pub(crate) b: u8,
    pub(self) c: u8,
    pub(super) d: u8,
    pub(in crate::provider) e: u8,
    f: u8,
}

pub struct TupleFields(
    pub u8,
    pub(crate) u16,
    pub(self) u32,
    pub(super) u64,
    pub(in crate::a) i8,
    pub (u8, u16),
    i16,
);

pub(crate) enum CrateEnum {
    A,
}

pub(super) union ParentUnion {
    pub a: u32,
    pub(crate) b: f32,
}
