use data_struct::data_struct;

#[data_struct(OtherMarker, marker(GoneMarker, "k", fallback_by = "Region"))]
pub struct Gone;

#[data_struct(StaysMarker)]
pub struct Stays;
