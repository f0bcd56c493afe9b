pub struct Pair<const N: usize, 'a, T: Clone + 'a>(&'a [T; N]) where;
