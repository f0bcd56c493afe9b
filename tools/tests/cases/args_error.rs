#[derive(Clone)]
pub struct Foo<'a> {
    pub name: &'a str,
}
