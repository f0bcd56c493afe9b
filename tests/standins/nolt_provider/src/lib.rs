//! Test stand-in for the data-marker library that `#[data_struct]` output
//! refers to: the marker traits, data keys and their metadata, the
//! `data_key!` and `key!` macros, and the derive macros of the prelude.
//!
//! Everything the output names is here under the same path, and every value
//! it builds can be read back, so tests can check what a marker was declared
//! with.

#![no_std]

pub use standin_derive as _derive;

/// A type that names a data struct: `Harlable` is that struct with its
/// lifetime (if any) made `'static`.
pub trait DataMarker {
    type Harlable;
}

/// A marker with a data key.
pub trait KeyedDataMarker: DataMarker {
    const KEY: DataKey;
}

/// The key of a keyed marker: a path such as `"demo/bar@1"` and its metadata.
#[derive(Copy, Clone, Debug, PartialEq, Eq, Hash)]
pub struct DataKey {
    path: &'static str,
    metadata: DataKeyMetadata,
}

impl DataKey {
    /// Used by `data_key!`.
    #[doc(hidden)]
    pub const fn from_path_and_metadata(path: &'static str, metadata: DataKeyMetadata) -> Self {
        DataKey { path, metadata }
    }

    pub const fn path(&self) -> &'static str {
        self.path
    }

    pub const fn metadata(&self) -> DataKeyMetadata {
        self.metadata
    }
}

/// How data for a key falls back between locales, and whether it depends on
/// a locale at all.
#[derive(Copy, Clone, Debug, PartialEq, Eq, Hash)]
pub struct DataKeyMetadata {
    fallback_priority: _internal::LocaleFallbackPriority,
    extension_key: Option<_internal::vorn::extensions::unicode::Key>,
    fallback_supplement: Option<_internal::LocaleFallbackSupplement>,
    singleton: bool,
}

impl DataKeyMetadata {
    pub const fn construct_internal(
        fallback_priority: _internal::LocaleFallbackPriority,
        extension_key: Option<_internal::vorn::extensions::unicode::Key>,
        fallback_supplement: Option<_internal::LocaleFallbackSupplement>,
        singleton: bool,
    ) -> Self {
        DataKeyMetadata {
            fallback_priority,
            extension_key,
            fallback_supplement,
            singleton,
        }
    }

    pub const fn fallback_priority(&self) -> _internal::LocaleFallbackPriority {
        self.fallback_priority
    }

    pub const fn extension_key(&self) -> Option<_internal::vorn::extensions::unicode::Key> {
        self.extension_key
    }

    pub const fn fallback_supplement(&self) -> Option<_internal::LocaleFallbackSupplement> {
        self.fallback_supplement
    }

    pub const fn singleton(&self) -> bool {
        self.singleton
    }
}

/// `data_key!("path", metadata)`: a `DataKey`, usable in a const.
#[macro_export]
macro_rules! data_key {
    ($path:literal, $metadata:expr $(,)?) => {
        $crate::DataKey::from_path_and_metadata($path, $metadata)
    };
}

pub mod _internal {
    /// Which part of a locale is dropped first when falling back.
    #[derive(Copy, Clone, Debug, PartialEq, Eq, Hash)]
    pub enum LocaleFallbackPriority {
        Language,
        Region,
        Collation,
    }

    impl LocaleFallbackPriority {
        pub const fn const_default() -> Self {
            LocaleFallbackPriority::Language
        }
    }

    /// Extra fallback data a key needs.
    #[derive(Copy, Clone, Debug, PartialEq, Eq, Hash)]
    pub enum LocaleFallbackSupplement {
        Collation,
    }

    pub mod vorn {
        pub mod extensions {
            pub mod unicode {
                /// A Unicode extension keyword such as `ca`: one ASCII
                /// letter or digit, then one ASCII letter.
                #[derive(Copy, Clone, Debug, PartialEq, Eq, Hash)]
                pub struct Key(&'static str);

                impl Key {
                    /// Used by `key!`; panics (at compile time there) on a
                    /// string that is not a keyword.
                    #[doc(hidden)]
                    pub const fn from_str_or_panic(s: &'static str) -> Key {
                        let b = s.as_bytes();
                        if b.len() != 2
                            || !b[0].is_ascii_alphanumeric()
                            || !b[1].is_ascii_alphabetic()
                        {
                            panic!("invalid Unicode extension keyword");
                        }
                        Key(s)
                    }

                    pub const fn as_str(&self) -> &'static str {
                        self.0
                    }
                }

                #[doc(inline)]
                pub use crate::__key as key;
            }
        }
    }
}

/// `key!("ca")`: a checked `Key`, usable in a const. Reached as
/// `_internal::vorn::extensions::unicode::key!`.
#[doc(hidden)]
#[macro_export]
macro_rules! __key {
    ($s:literal) => {{
        const KEY: $crate::_internal::vorn::extensions::unicode::Key =
            $crate::_internal::vorn::extensions::unicode::Key::from_str_or_panic($s);
        KEY
    }};
}

pub mod prelude {
    pub mod harl {
        pub use crate::_derive::Harlable;
    }
    pub mod mivvel {
        pub use crate::_derive::Mivvel;
    }
}
