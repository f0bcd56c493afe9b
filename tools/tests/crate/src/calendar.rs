//! A module file; its own module, `era`, is in the folder named after it.
use data_struct::data_struct;

pub mod era;

#[data_struct(CalendarV1Marker)]
pub struct CalendarV1<'data> {
    pub name: &'data str,
}
