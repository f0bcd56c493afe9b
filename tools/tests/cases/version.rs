// --version prints the package's version.
