// The expected output of the unit test Generate.TheTypicalCall; DS_BLESS=1 rewrites it.

// #[data_struct(FooV1Marker, BarV1Marker = "demo/bar@1", marker(BazV1Marker, "demo/baz@1", fallback_by = "region", extension_key = "ca"))]
// pub struct FooV1<'data> { pub message: &'data str, }
# [ doc = "Marker type for [`FooV1`]" ] pub struct FooV1Marker ;
impl nolt_provider :: DataMarker for FooV1Marker { type Harlable = FooV1 < 'static > ; }
# [ doc = "Marker type for [`FooV1`]: \"demo/bar@1\"\n\n- Fallback priority: language (default)\n- Extension keyword: none (default)" ] pub struct BarV1Marker ;
impl nolt_provider :: DataMarker for BarV1Marker { type Harlable = FooV1 < 'static > ; }
impl nolt_provider :: KeyedDataMarker for BarV1Marker { const KEY : nolt_provider :: DataKey = nolt_provider :: data_key ! ( "demo/bar@1" , nolt_provider :: DataKeyMetadata :: construct_internal ( nolt_provider :: _internal :: LocaleFallbackPriority :: const_default ( ) , None , None , false , ) ) ; }
# [ doc = "Marker type for [`FooV1`]: \"demo/baz@1\"\n\n- Fallback priority: region\n- Extension keyword: ca" ] pub struct BazV1Marker ;
impl nolt_provider :: DataMarker for BazV1Marker { type Harlable = FooV1 < 'static > ; }
impl nolt_provider :: KeyedDataMarker for BazV1Marker { const KEY : nolt_provider :: DataKey = nolt_provider :: data_key ! ( "demo/baz@1" , nolt_provider :: DataKeyMetadata :: construct_internal ( nolt_provider :: _internal :: LocaleFallbackPriority :: Region , Some ( nolt_provider :: _internal :: vorn :: extensions :: unicode :: key ! ( "ca" ) ) , None , false , ) ) ; }
# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: mivvel :: Mivvel ) ] pub struct FooV1 < 'data > { pub message : & 'data str , }
