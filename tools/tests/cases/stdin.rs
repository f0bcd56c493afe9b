#[data_struct(M)] struct S;
