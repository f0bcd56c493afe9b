// Standard input is read as bytes on every platform: the Ctrl-Z between
// these brackets [] ends nothing, and CRLF is read as LF.
#[data_struct(M)]
struct S;
