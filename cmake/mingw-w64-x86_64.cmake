# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# compilers, which give std::thread and std::mutex). The libraries Debian has
# no mingw build of (asmjit, googletest, Google Benchmark) are built by
# scripts/setup into one prefix, VORTELLE_WIN64_PREFIX, default below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORTELLE_WIN64_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORTELLE_WIN64_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORTELLE_WIN64_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORTELLE_WIN64_TRIPLE}-windres)

if(NOT DEFINED VORTELLE_WIN64_PREFIX)
  if(DEFINED ENV{VORTELLE_WIN64_PREFIX})
    set(VORTELLE_WIN64_PREFIX $ENV{VORTELLE_WIN64_PREFIX})
  else()
    set(VORTELLE_WIN64_PREFIX /opt/vortelle-win64)
  endif()
endif()
# try_compile projects read the toolchain file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORTELLE_WIN64_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${VORTELLE_WIN64_TRIPLE} ${VORTELLE_WIN64_PREFIX})
set(CMAKE_PREFIX_PATH ${VORTELLE_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs carry the compiler's runtime inside them, so Wine needs no
# DLL search path into the cross toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
