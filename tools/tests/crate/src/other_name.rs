//! Read for `mod renamed;` through its path attribute.
use data_struct::data_struct as ds;

#[ds(RenamedV1Marker)]
pub enum RenamedV1 {
    One,
}
