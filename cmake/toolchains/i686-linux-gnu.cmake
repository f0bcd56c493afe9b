# Linux on 32-bit x86: 32-bit pointers and size_t. An x86_64 kernel runs its
# programs itself, through the loader of the cross libraries (qemu-i386
# hangs in threads).
set(DS_CROSS_PROCESSOR i686)
set(DS_CROSS_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
