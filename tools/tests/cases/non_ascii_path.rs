//! Module files whose names are not ASCII: paths are UTF-8 on every
//! platform, also where the system's own narrow encoding is another.
use data_struct::data_struct;

#[path = "non_ascii_path/größe.rs"]
mod size;
#[path = "non_ascii_path/λ.rs"]
mod missing;
