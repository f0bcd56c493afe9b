pub struct Pair(u8, u16)
