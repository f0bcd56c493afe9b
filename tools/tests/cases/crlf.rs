//! Line ends are CRLF: the compiler reads them as LF, in a string
//! continuation and in a block doc comment too.
use data_struct::data_struct;

/** First line
 * second line
 */
#[data_struct(FooV1Marker = "demo/\
    foo@1")]
pub struct FooV1 {
    pub text: &'static str,
}
