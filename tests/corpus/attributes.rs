//! Outer attributes in the places items carry them: on the item, on fields,
//! on variants and on generic parameters.

/// Plural rules for one locale, as loaded from the data files.
///
/// The operands follow the usual `n i v w f t` naming.
#[derive(Debug, Clone, PartialEq, Eq, Hash)]
#[serde(rename_all = "camelCase", deny_unknown_fields)]
#[cfg_attr(feature = "datagen", derive(serde::Serialize, databake::Bake))]
#[cfg_attr(all(feature = "serde", not(feature = "std")), serde(crate = "serde"))]
#[rustfmt::skip]
pub struct PluralRulesV1<'data> {
    #[serde(borrow, rename = "zero")]
    #[doc = "The rule for the `zero` category."]
    pub zero: Option<&'data str>,
    /// The rule for the `one` category.
    #[serde(default, skip_serializing_if = "Option::is_none")]
    pub one: Option<&'data str>,
    #[cfg(feature = "legacy")]
    #[deprecated(since = "1.2.0", note = "use `few` instead")]
    pub two: Option<&'data str>,
}

#[repr(C, align(8))]
#[derive(Copy, Clone)]
#[allow(dead_code, clippy::large_enum_variant)]
#[must_use = "a header does nothing unless written"]
pub struct BlobHeader {
    pub magic: [u8; 4],
    pub version: u32,
    #[doc(hidden)]
    pub reserved: u64,
}

#[repr(transparent)]
#[doc = r#"A wrapper with a "raw" doc string."#]
pub struct Offset(#[doc = "bytes"] pub u32);

#[non_exhaustive]
#[derive(Default)]
#[serde(tag = "type", content = "value")]
pub enum FallbackRule {
    #[default]
    #[serde(rename = "lang")]
    Language,
    #[serde(alias = "reg", alias = "territory")]
    Region,
    #[cfg_attr(feature = "serde", serde(rename = "coll"))]
    Collation(#[serde(with = "tuple_vec")] Vec<u8>),
    #[doc = "A rule written out."]
    Custom {
        #[serde(borrow)]
        name: String,
        #[cfg(any(unix, windows))]
        priority: u8,
    },
}

pub struct WithParamAttrs<#[may_dangle] 'a, #[cfg(feature = "n")] const N: usize = 4>(
    &'a [u8; N],
);

#[path::to::attr(key = value, nested(a, b = "c"), 1, -2.5, [x; 3], {y})]
#[a::b = "string"]
#[flag = 3 + 4]
#[word {braced tokens here}]
#[square[brackets too]]
pub struct OddAttributes;
