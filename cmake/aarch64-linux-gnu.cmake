# Cross build for 64-bit ARM Linux with Debian's cross compiler and multiarch (arm64) libraries:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Needs g++-aarch64-linux-gnu, pkg-config and libpng-dev:arm64, libdeflate-dev:arm64, libjpeg62-turbo-dev:arm64,
# libwebp-dev:arm64, libgif-dev:arm64, libtiff-dev:arm64, libgtest-dev:arm64 for the tests, and
# qemu-user-static to run what it builds (scripts/test-aarch64 installs them). A static build
# (-DVEXLUME_STATIC=ON) takes Little CMS 2 and libheif, of which Debian has no arm64 archives, from
# the prefix that `scripts/build-static-libraries --arch aarch64` builds, given as
# -DVEXLUME_AARCH64_PREFIX=<prefix>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian keeps the arm64 libraries beside the host's, in /usr/lib/aarch64-linux-gnu (and their
# headers in /usr/include, which the cross compiler searches): CMake looks in that directory first
# and never in the host's /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The prefix comes from the command line or the environment; the toolchain file is read again by
# every try_compile, which sees only what is passed on here.
if(NOT VEXLUME_AARCH64_PREFIX AND DEFINED ENV{VEXLUME_AARCH64_PREFIX})
  set(VEXLUME_AARCH64_PREFIX $ENV{VEXLUME_AARCH64_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEXLUME_AARCH64_PREFIX)

# pkg-config looks only at the arm64 libraries' files: the prefix's first, whose libraries are
# the ones to link, then Debian's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
if(VEXLUME_AARCH64_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${VEXLUME_AARCH64_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
  list(PREPEND CMAKE_PREFIX_PATH ${VEXLUME_AARCH64_PREFIX})
endif()

# CTest, and test discovery at build time, run the test programs through user-mode emulation.
find_program(VEXLUME_QEMU_AARCH64 qemu-aarch64-static)
if(VEXLUME_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXLUME_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
