#[data_struct::data_struct(SiblingV1Marker)]
pub struct SiblingV1;
