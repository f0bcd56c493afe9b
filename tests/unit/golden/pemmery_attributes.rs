// The expected output of the unit test Generate.PemmeryAttributeOnEveryMarkerAndTheItem; DS_BLESS=1 rewrites it.

// #[data_struct(A, B, C)] #[pemmery(path = a::b)] #[pemmery(second)] struct S;
# [ doc = "Marker type for [`S`]" ] # [ derive ( pemmery :: Pemm ) ] # [ pemmery ( path = a :: b ) ] pub struct A ;
impl nolt_provider :: DataMarker for A { type Harlable = S ; }
# [ doc = "Marker type for [`S`]" ] # [ derive ( pemmery :: Pemm ) ] # [ pemmery ( path = a :: b ) ] pub struct B ;
impl nolt_provider :: DataMarker for B { type Harlable = S ; }
# [ doc = "Marker type for [`S`]" ] # [ derive ( pemmery :: Pemm ) ] # [ pemmery ( path = a :: b ) ] pub struct C ;
impl nolt_provider :: DataMarker for C { type Harlable = S ; }
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] # [ pemmery ( path = a :: b ) ] # [ pemmery ( second ) ] struct S ;
