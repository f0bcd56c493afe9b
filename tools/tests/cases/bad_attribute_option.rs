// --attribute takes a path.
