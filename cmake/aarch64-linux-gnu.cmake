# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler, and runs what it builds under
# qemu-user. VELLUMARK_AARCH64_ROOT names a folder with Debian's arm64 packages unpacked in it, from
# the C library to zlib, GoogleTest and SoftHSM ("scripts/setup cross FOLDER" makes one).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELLUMARK_AARCH64_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${VELLUMARK_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A program that links our library needs zlib's run-time file, which lies apart from the link-time
# one.
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,-rpath-link,${VELLUMARK_AARCH64_ROOT}/lib/aarch64-linux-gnu)

# The tests, their discovery and the programs they start run in that system.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${VELLUMARK_AARCH64_ROOT})
