struct Plain { a: u8 }
