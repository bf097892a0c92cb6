# Finds the Debian packages that scripts/setup installs.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)

# glslang's CMake package expects Threads and the SPIR-V optimiser to be known first.
find_package(SPIRV-Tools-opt CONFIG REQUIRED)
find_package(glslang CONFIG REQUIRED)
find_package(spirv_cross_core CONFIG REQUIRED)
find_package(spirv_cross_glsl CONFIG REQUIRED)
set(VORTELLE_GLSLANG_LIBS
    glslang::glslang glslang::SPIRV glslang::glslang-default-resource-limits
    spirv-cross-glsl spirv-cross-core)

set(VORTELLE_ASMJIT_TARGET "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  find_package(asmjit CONFIG REQUIRED)
  set(VORTELLE_ASMJIT_TARGET asmjit::asmjit)
  add_compile_definitions(VORTELLE_NATIVE_X86_64=1)
endif()

find_path(VORTELLE_STB_INCLUDE stb_image.h PATH_SUFFIXES stb REQUIRED)

# The player's window and sound, and its capture of what the desktop plays.
find_package(SDL2 CONFIG REQUIRED)
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
find_package(GTest CONFIG)
find_package(benchmark CONFIG)
