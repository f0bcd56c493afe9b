# Linux on s390x, a big-endian CPU, run under qemu-user.
set(DS_CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
