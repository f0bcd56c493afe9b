//! A path attribute that leads back to this file is refused, as the
//! compiler refuses circular modules.
#[path = "modules_cycle.rs"]
mod again;
