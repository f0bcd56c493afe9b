//! A module folder; its modules stand beside this mod.rs.
pub mod digits;
