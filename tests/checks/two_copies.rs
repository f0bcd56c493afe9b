// Two copies of the plug-in in one compile (see two_copies.sh): `first` as
// the repository builds it, `second` built apart with a message of its
// core changed. Each expansion must be made by its own copy's core.

#[first::data_struct(FirstPlainMarker)]
pub struct FirstPlain;

#[second::data_struct(SecondPlainMarker = "checks/second@1")]
pub struct SecondPlain<'a>(pub &'a str);

#[first::data_struct(FirstGenericMarker)]
pub struct FirstGeneric<T>(pub T);

#[second::data_struct(SecondGenericMarker)]
pub struct SecondGeneric<T>(pub T);

#[first::data_struct(FirstAgainMarker)]
pub struct FirstAgain<U>(pub U);

pub fn markers() -> [&'static str; 2] {
    use nolt_provider::KeyedDataMarker;
    let _: <FirstPlainMarker as nolt_provider::DataMarker>::Harlable = FirstPlain;
    [
        core::any::type_name::<<SecondPlainMarker as nolt_provider::DataMarker>::Harlable>(),
        SecondPlainMarker::KEY.path(),
    ]
}
