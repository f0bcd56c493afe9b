// modules/both.rs
