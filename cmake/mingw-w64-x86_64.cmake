# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads).
# TALVEX_WINDOWS_PREFIX names the folder holding the cross-built static
# libraries (libpng, libjpeg, Expat, GoogleTest); Debian's mingw root holds zlib.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT TALVEX_WINDOWS_PREFIX AND DEFINED ENV{TALVEX_WINDOWS_PREFIX})
    set(TALVEX_WINDOWS_PREFIX "$ENV{TALVEX_WINDOWS_PREFIX}")
endif()
# try_compile projects see the toolchain file but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALVEX_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${TALVEX_WINDOWS_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The module must run on a machine without the toolchain's DLLs: libstdc++,
# libgcc and winpthread go in statically, and zlib is found as its static
# archive, not its import library.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
set(ZLIB_USE_STATIC_LIBS ON)

# Expat is static here too: its users must not declare its functions dllimport.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
