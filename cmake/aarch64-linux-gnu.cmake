# Cross build for 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 on a 64-bit OS)
# on a Debian machine with multiarch: `dpkg --add-architecture arm64`, the
# g++-aarch64-linux-gnu compiler and the project's -dev packages as :arm64
# (tools/install-deps --arm64 installs them).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch puts the arm64 libraries in /usr/lib/aarch64-linux-gnu beside the
# build machine's own: the architecture picks them, no separate root.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config answers for the arm64 .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The test binaries run under qemu-aarch64 user mode; gtest_discover_tests
# lists each binary's tests through the same emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
