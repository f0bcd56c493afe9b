// The expected output of the unit test Generate.PrintedItemsWithTheirNormalisations; DS_BLESS=1 rewrites it.

// #[data_struct] struct Foo<const N: usize, 'a>(&'a [u8; N]);
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] struct Foo < 'a , const N : usize , > ( & 'a [ u8 ; N ] ) ;

// #[data_struct] struct Foo<const N: usize, 'a,>;
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] struct Foo < 'a ,const N : usize , >;

// #[data_struct] struct Foo<'a, const N: usize>;
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] struct Foo < 'a , const N : usize >;

// #[data_struct] struct Foo<>;
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] struct Foo ;

// #[data_struct] struct Foo where {}
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] struct Foo { }

// #[data_struct] struct Foo() where;
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] struct Foo ( ) ;

// #[data_struct] struct Foo<'a>(&'a u8) where Self: Sized;
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] struct Foo < 'a > ( & 'a u8 ) where Self : Sized ;

// #[data_struct] /// Doc.
// #[derive(Debug)] pub(crate) struct Foo;
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] # [ doc = " Doc." ] # [ derive ( Debug ) ] pub ( crate ) struct Foo ;

// #[data_struct] enum E where { A }
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] enum E { A }

// #[data_struct] union U where { a: u8 }
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] union U { a : u8 }
