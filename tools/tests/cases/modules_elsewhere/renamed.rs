//! Named by a path attribute, relative to the declaring file's folder; its
//! own modules are beside it, as for a mod.rs.
mod sibling;
