# The Windows build (cmake/mingw-w64-x86_64.cmake): the engine and every layer
# under it, on the Direct3D 11 device layer and the platform's HLSL compiler,
# with their tests run under Wine (scripts/wine-run) and the benchmarks that
# scripts/bench-windows runs beside their Linux builds.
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
# d3dcompiler_47.dll at run time) in place of glslang and SPIRV-Cross, with the loop
# trip cap put into the HLSL text it reads. The GLSL patches
# link for gpu's sake and are never called: the Direct3D 11 device has no trait that
# asks for them.
file(GLOB VORTELLE_D3D_COMPILER_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/d3d/*.cpp)
add_library(vortelle_shader_compiler STATIC
    ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/shader_compiler_common.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/preprocess.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/glsl_patch.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/hlsl_tokens.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/shader_compiler/hlsl_loop_cap.cpp
    ${VORTELLE_D3D_COMPILER_SOURCES})
target_include_directories(vortelle_shader_compiler PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vortelle_shader_compiler PUBLIC vortelle_support dxguid)

# The device layer's Windows form: Direct3D 11 (d3d11/) behind the same gfx.h.
file(GLOB VORTELLE_D3D11_GFX_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/platform/gfx/d3d11/*.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/gfx/handles.cpp)
add_library(vortelle_gfx STATIC ${VORTELLE_D3D11_GFX_SOURCES})
target_include_directories(vortelle_gfx PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vortelle_gfx PUBLIC vortelle_support d3d11 dxgi dxguid)
# Tests that hand the device its shader code make it for the form built.
target_compile_definitions(vortelle_gfx PUBLIC VORTELLE_GFX_D3D11=1)

# Image files and their textures, on the device layer above. stb's headers (Debian's
# libstb-dev) are plain C with no system dependency: only their folder is added.
vortelle_library(image    src/platform/image vortelle_gfx vortelle_os vortelle_support)
find_path(VORTELLE_STB_INCLUDE stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
target_include_directories(vortelle_image PRIVATE ${VORTELLE_STB_INCLUDE})

# The GPU layer: engine shaders, their assembly and build, textures and noise, on the
# device layer above.
vortelle_library(gpu      src/gpu vortelle_gfx vortelle_shader_compiler vortelle_image vortelle_support)

# The renderer and the whole engine, on the same layers: nothing above the device and
# compiler layers knows which form it is built on.
vortelle_library(render   src/render vortelle_preset vortelle_gpu vortelle_gfx vortelle_shader_compiler vortelle_support)
vortelle_library(engine   src/engine vortelle_preset vortelle_render vortelle_gpu vortelle_expr vortelle_support Threads::Threads)

# The plug-in DLL: the Linux plug-in's sources (src/host) with the host-side drawer's
# Direct3D 11 form (src/host/d3d11/) in place of the GL one and the Windows services of
# src/host/win32/, the engine linked in statically, and DllGetClassObject its one export
# (src/host/vortelle_plugin.def).
file(GLOB VORTELLE_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/*.cpp
     ${CMAKE_SOURCE_DIR}/src/host/d3d11/*.cpp ${CMAKE_SOURCE_DIR}/src/host/win32/*.cpp)
list(REMOVE_ITEM VORTELLE_HOST_SOURCES ${CMAKE_SOURCE_DIR}/src/host/output_drawer.cpp)
add_library(vortelle_host STATIC ${VORTELLE_HOST_SOURCES})
target_include_directories(vortelle_host PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(vortelle_host PUBLIC vortelle_engine vortelle_shader_compiler vortelle_gfx
                      vortelle_support Threads::Threads d3d11)
add_library(vortelle_plugin SHARED ${CMAKE_SOURCE_DIR}/src/host/vortelle_plugin.def)
target_link_libraries(vortelle_plugin PRIVATE vortelle_host)
set_target_properties(vortelle_plugin PROPERTIES PREFIX "")
# The host loads the DLL alone: the compiler's runtime goes inside it.
target_link_options(vortelle_plugin PRIVATE -static -static-libgcc -static-libstdc++
                    -Wl,--undefined=DllGetClassObject)

if(VORTELLE_TESTS)
  enable_testing()
  include(${CMAKE_SOURCE_DIR}/tests/windows_tests.cmake)
endif()
if(VORTELLE_BENCH AND benchmark_FOUND)
  # The benchmarks run beside their Linux builds by scripts/bench-windows.
  foreach(bench engine/sound_core expr/per_vertex expr/compile gfx/read_back gfx/copy_channel
          render/frame)
    string(REPLACE "/" "_" name "bench_${bench}_bench")
    add_executable(${name} ${CMAKE_SOURCE_DIR}/bench/${bench}_bench.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  endforeach()
  target_link_libraries(bench_engine_sound_core_bench PRIVATE vortelle_engine benchmark::benchmark)
  target_link_libraries(bench_expr_per_vertex_bench PRIVATE vortelle_expr benchmark::benchmark)
  target_link_libraries(bench_expr_compile_bench PRIVATE vortelle_expr benchmark::benchmark)
  target_link_libraries(bench_gfx_read_back_bench PRIVATE vortelle_gfx benchmark::benchmark)
  target_link_libraries(bench_gfx_copy_channel_bench PRIVATE vortelle_gfx benchmark::benchmark)
  target_link_libraries(bench_render_frame_bench PRIVATE vortelle_engine benchmark::benchmark)
  target_compile_definitions(bench_render_frame_bench PRIVATE VORTELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The DLL as a host runs it: the Linux plug-in's bench of the same name in its Direct3D 11
  # form (bench/host/d3d11/), so that scripts/bench-windows sets the two side by side.
  if(TARGET vortelle_plugin)
    add_executable(bench_host_plugin_bench ${CMAKE_SOURCE_DIR}/bench/host/d3d11/plugin_bench.cpp)
    target_include_directories(bench_host_plugin_bench PRIVATE ${CMAKE_SOURCE_DIR}/include
                               ${CMAKE_SOURCE_DIR}/bench)
    target_compile_definitions(bench_host_plugin_bench PRIVATE
        VORTELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VORTELLE_PLUGIN_LIBRARY="$<TARGET_FILE:vortelle_plugin>")
    target_link_libraries(bench_host_plugin_bench PRIVATE d3d11 benchmark::benchmark)
    add_dependencies(bench_host_plugin_bench vortelle_plugin)
  endif()
endif()
