// A replacement of the global operator new and delete that counts the bytes
// in use and their peak, for the memory benchmark and the leak test. Link
// counting_allocator.cpp into an executable of its own (it replaces the
// allocator of the whole program); every allocation of the program, on any
// thread, is counted.
#pragma once

#include <cstddef>

namespace ds::alloc {

// Bytes allocated and not yet freed, as the C library counts them (the
// usable size of each block, so a little more than was asked for).
std::size_t current_bytes();
// The highest `current_bytes()` since the last `reset_peak()`.
std::size_t peak_bytes();
// Starts a new peak at the bytes in use now.
void reset_peak();
// Allocations made since the program started.
std::size_t allocation_count();
// Makes the allocation `n` allocations from now (0: the next) fail, as
// running out of memory does: operator new throws std::bad_alloc, the
// nothrow forms give null. Only that one; `fail_none` cancels it.
void fail_allocation(std::size_t n);
void fail_none();

}  // namespace ds::alloc
