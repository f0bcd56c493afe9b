// modules/both/mod.rs
