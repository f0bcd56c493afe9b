// The tool's entry, called with main's arguments: by main.cpp in the CMake
// build, by main.rs in the Cargo one.
#pragma once

#ifndef DS_EXPAND_VERSION
#error "DS_EXPAND_VERSION (the package version, a string literal) must be defined"
#endif

// Gives the exit status; throws nothing.
extern "C" int data_struct_expand_main(int argc, char** argv);
