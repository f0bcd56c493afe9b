# Linux on aarch64, run under qemu-user.
set(DS_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
