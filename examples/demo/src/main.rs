//! `cargo run -p demo`: declares a data struct with three markers through
//! `#[data_struct]` and prints what the data library makes of each marker.

use std::any::type_name;
use std::borrow::Cow;

use data_struct::data_struct;
use nolt_provider::{DataMarker, KeyedDataMarker};

/// A record of locale data; it borrows its text when it can.
#[data_struct(
    FooV1Marker,
    BarV1Marker = "demo/bar@1",
    marker(
        BazV1Marker,
        "demo/baz@1",
        fallback_by = "region",
        extension_key = "ca"
    )
)]
#[derive(Debug, Clone, PartialEq)]
pub struct FooV1<'data> {
    pub message: Cow<'data, str>,
    pub count: u32,
}

fn describe<M: DataMarker>() {
    println!("{}", type_name::<M>());
    println!("  data struct:         {}", type_name::<M::Harlable>());
}

fn describe_keyed<M: KeyedDataMarker>() {
    describe::<M>();
    let key = M::KEY;
    let metadata = key.metadata();
    println!("  key:                 {}", key.path());
    println!("  fallback priority:   {:?}", metadata.fallback_priority());
    println!(
        "  extension keyword:   {}",
        metadata.extension_key().map_or("none", |k| k.as_str())
    );
    println!(
        "  fallback supplement: {}",
        match metadata.fallback_supplement() {
            Some(s) => format!("{:?}", s),
            None => "none".to_string(),
        }
    );
    println!("  singleton:           {}", metadata.singleton());
}

fn main() {
    describe::<FooV1Marker>();
    describe_keyed::<BarV1Marker>();
    describe_keyed::<BazV1Marker>();

    let text = String::from("hello");
    let borrowed = FooV1 {
        message: Cow::Borrowed(&text),
        count: 1,
    };
    let owned: <BazV1Marker as DataMarker>::Harlable = FooV1 {
        message: Cow::Owned(text.clone()),
        count: 1,
    };
    println!("a value: {:?}", borrowed);
    assert_eq!(borrowed, owned);
}
