//! Inner `cfg` attributes configure the module that holds them: a false one
//! takes it away, markers and all.
#![cfg_attr(all(), allow(dead_code))]

mod gone {
    //! Gone.
    #![cfg(any())]
    #[data_struct::data_struct(InGoneV1Marker)]
    pub struct InGoneV1;
}

mod gone_by_cfg_attr {
    #![cfg_attr(all(), allow(unused), cfg(not(all())))]
    #[data_struct::data_struct(ByCfgAttrV1Marker)]
    pub struct ByCfgAttrV1;
}

mod kept {
    #![cfg(all())]
    #![cfg_attr(any(), cfg(any()))]
    #[data_struct::data_struct(KeptV1Marker)]
    pub struct KeptV1;
}

#[cfg(all())]
mod not_evaluated {
    #![cfg(unix)]
    #![cfg_attr(feature = "x", cfg(any()))]
    #[data_struct::data_struct(UnixV1Marker)]
    pub struct UnixV1;
}

fn main() {}
