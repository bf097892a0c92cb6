# The Windows build (cmake/mingw-w64-x86_64.cmake): the platform-free core
# only, that is support, the expression language, presets and the preset
# library, and the engine's clock and sound work, with their tests run under
# Wine (scripts/wine-run) and the sound and expression benchmarks.
find_package(Threads REQUIRED)
find_package(asmjit CONFIG REQUIRED)
# The native back end, under the Win64 calling convention on Windows pages.
add_compile_definitions(VORTELLE_NATIVE_X86_64=1)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG)

# Every test program and benchmark runs under Wine, in one prefix per tree.
# Before running tests in parallel, start its server once:
#   scripts/wine-run --prefix <tree>/wineprefix --start
set(VORTELLE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_SOURCE_DIR}/scripts/wine-run --prefix ${VORTELLE_WINEPREFIX} --bind ${CMAKE_BINARY_DIR} --)

vortelle_os_library()
vortelle_library(support  src/support  vortelle_os)
vortelle_library(expr     src/expr     vortelle_support asmjit::asmjit)
vortelle_library(preset   src/preset   vortelle_expr vortelle_support vortelle_os Threads::Threads)

# The compiler layer's Windows form: the platform's HLSL compiler (d3d/, which loads
# d3dcompiler_47.dll at run time) in place of glslang and SPIRV-Cross.
file(GLOB VORTELLE_D3D_COMPILER_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/d3d/*.cpp)
add_library(vortelle_shader_compiler STATIC
    ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/shader_compiler_common.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/preprocess.cpp
    ${VORTELLE_D3D_COMPILER_SOURCES})
target_include_directories(vortelle_shader_compiler PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vortelle_shader_compiler PUBLIC vortelle_support dxguid)

# The device-free part of src/gpu: the engine shader texts and their assembly.
add_library(vortelle_gpu_shader_text STATIC ${CMAKE_SOURCE_DIR}/src/gpu/shader_assembly.cpp
    ${CMAKE_SOURCE_DIR}/src/gpu/shader_sources.cpp)
target_include_directories(vortelle_gpu_shader_text PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vortelle_gpu_shader_text PUBLIC vortelle_shader_compiler vortelle_support)

# The engine's clock and sound work; the rest of src/engine needs the GPU layers.
set(VORTELLE_ENGINE_CORE_SOURCES clock_source frame_clock frequency_transform sound_analysis
    wave_alignment)
list(TRANSFORM VORTELLE_ENGINE_CORE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/engine/)
list(TRANSFORM VORTELLE_ENGINE_CORE_SOURCES APPEND .cpp)
add_library(vortelle_engine_core STATIC ${VORTELLE_ENGINE_CORE_SOURCES})
target_include_directories(vortelle_engine_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vortelle_engine_core PUBLIC vortelle_support Threads::Threads)

if(VORTELLE_TESTS)
  enable_testing()
  include(${CMAKE_SOURCE_DIR}/tests/windows_tests.cmake)
endif()
if(VORTELLE_BENCH AND benchmark_FOUND)
  # The core's benchmarks, run beside their Linux builds by scripts/bench-windows.
  foreach(bench engine/sound_core expr/per_vertex expr/compile)
    string(REPLACE "/" "_" name "bench_${bench}_bench")
    add_executable(${name} ${CMAKE_SOURCE_DIR}/bench/${bench}_bench.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  endforeach()
  target_link_libraries(bench_engine_sound_core_bench PRIVATE vortelle_engine_core benchmark::benchmark)
  target_link_libraries(bench_expr_per_vertex_bench PRIVATE vortelle_expr benchmark::benchmark)
  target_link_libraries(bench_expr_compile_bench PRIVATE vortelle_expr benchmark::benchmark)
endif()
