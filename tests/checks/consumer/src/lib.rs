//! Items of every kind the plug-in expands, for the checks in tests/checks/.

use data_struct::data_struct;

#[data_struct(PlainV1Marker)]
pub struct PlainV1 {
    pub count: u32,
}

#[data_struct(NamesV1Marker, KeyedNamesV1Marker = "checks/names@1")]
pub struct NamesV1<'data> {
    pub names: &'data [&'data str],
}

#[data_struct(marker(
    CalendarV1Marker,
    "checks/calendar@1",
    fallback_by = "region",
    extension_key = "ca",
    fallback_supplement = "collation",
    singleton
))]
pub enum CalendarV1 {
    Solar,
    Lunar { months: u8 },
}

#[data_struct(WordsV1Marker)]
#[derive(pemmery::Pemm)]
#[pemmery(path = crate::words)]
pub union WordsV1 {
    pub word: u32,
    pub bytes: [u8; 4],
}

#[data_struct(TableV1Marker = "checks/table@1")]
pub struct TableV1<const N: usize = 4, 'data>(pub [&'data str; N])
where
    [u8; N]: Sized;

macro_rules! data_structs {
    ($($vis:vis $name:ident => $marker:ident = $key:literal, $ty:ty;)*) => {
        $(
            #[data_struct($marker = $key)]
            $vis struct $name<>(pub $ty) where;
        )*
    };
}

data_structs! {
    pub OneV1 => OneV1Marker = "checks/one@1", u8;
    pub TwoV1 => TwoV1Marker = "checks/two@1", &'static (dyn Sync + Send);
}

pub mod words {
    use data_struct::data_struct;

    #[data_struct(ThreeV1Marker)]
    pub struct ThreeV1;
}
