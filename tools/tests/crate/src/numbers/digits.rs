#[data_struct::data_struct(DigitsV1Marker)]
pub struct DigitsV1(pub [u8; 10]);
