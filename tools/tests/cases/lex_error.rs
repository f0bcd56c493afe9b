#[data_struct(M = "unterminated)]
struct S;
