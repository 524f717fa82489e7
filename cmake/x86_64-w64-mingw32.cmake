# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers, posix-threads variant (std::thread
# needs it), everything linked statically:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#         -DVEXLUME_WINDOWS_PREFIX=<prefix of the cross-built libraries>
# Needs g++-mingw-w64-x86-64-posix, and zlib, libpng, libdeflate, libjpeg, libwebp, giflib, libtiff
# and GoogleTest built for Windows into that prefix (scripts/build-windows builds them); wine64 runs
# what it builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The prefix comes from the command line or the environment; the toolchain file is read again by
# every try_compile, which sees only what is passed on here.
if(NOT VEXLUME_WINDOWS_PREFIX AND DEFINED ENV{VEXLUME_WINDOWS_PREFIX})
  set(VEXLUME_WINDOWS_PREFIX $ENV{VEXLUME_WINDOWS_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEXLUME_WINDOWS_PREFIX)

# Libraries and headers only from the compiler's own sysroot and the dependency prefix, never the
# build machine's /usr; the build's own programs (python3, the compilers) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VEXLUME_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config likewise: only the .pc files of the dependency prefix, never the build machine's (whose
# libraries are Linux ones). Their paths are the prefix's own, so no sysroot is put before them.
if(VEXLUME_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${VEXLUME_WINDOWS_PREFIX}/lib/pkgconfig:${VEXLUME_WINDOWS_PREFIX}/share/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static archives only, so that the programs need no DLL beside them: not even the compiler's runtime
# (libgcc, libstdc++) or the thread library (winpthread), which -static pulls in as archives.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test discovery at build time, and CTest, run the programs under Wine, quietly, in the prefix that
# WINEPREFIX names, through scripts/wine-run, which starts again a program that Wine failed to start.
# Debian's wine64 package keeps its loader out of PATH, in /usr/lib/wine.
find_program(VEXLUME_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(VEXLUME_WINE)
  get_filename_component(VEXLUME_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXLUME_WINE_RUN} ${VEXLUME_WINE})
endif()
