# The test programs of the Windows build (cmake/VortelleWindows.cmake), run
# under Wine, and the one list of the cases that cannot apply on Windows.
set(VORTELLE_TEST_PROGRAMS
    os.files_test os.services_test
    support.data_folder_test support.format_test support.engine_random_test
    expr.calling_convention_test expr.compile_test expr.context_test expr.differential_test
    expr.memory_test expr.native_code_test expr.parser_test expr.rand_test expr.rewrite_test
    expr.scanner_test expr.values_test
    preset.blend_pattern_test preset.preset_file_test preset.preset_list_test
    preset.preset_programs_test preset.preset_scan_test preset.preset_state_test
    preset.preset_switch_test preset.scan_threads_test
    engine.frame_clock_test engine.frequency_transform_test engine.sound_analysis_test
    engine.wave_alignment_test
    engine.engine_preset_scan_threads_test
    engine.plugin_bringup_test engine.plugin_test engine.shader_change_threads_test
    render.bad_values_test render.blur_passes_test render.composite_pass_test
    render.custom_shapes_test render.custom_waves_test render.drawables_bad_values_test
    render.golden_test render.overlays_test
    render.pass_table_test render.render_context_test render.shipped_presets_test
    render.warp_test render.waveform_test
    shader_compiler.platform_reflection_test shader_compiler.shader_compiler_threads_test
    shader_compiler.shader_compiler_test
    gfx.gfx_test gfx.gfx_threads_test gfx.pixel_reader_test gfx.triple_buffer_test
    image.image_texture_test image.png_writer_test
    gpu.constant_table_test gpu.device_resources_test gpu.engine_shaders_test gpu.noise_test
    gpu.shader_build_test gpu.shader_params_test gpu.shader_params_threads_test
    gpu.shader_sources_test gpu.shipped_shaders_test gpu.texture_cache_test
    d3d11.compiled_shaders_test d3d11.message_lines_test d3d11.dxbc_loops_test)

# Each entry is PROGRAM:Suite.Case, with why it cannot apply and what is
# tested on Windows in its place. Not built for Windows at all: the FFTW
# comparison (engine.frequency_transform_fftw_test; FFTW is a Linux-only
# reference), image.image_decode_test (it caps the address space with setrlimit),
# engine.engine_lock_threads_test (it reads whether the render thread sleeps from /proc;
# engine.engine_preset_scan_threads_test holds the same lock between the frame and the
# scan thread) and everything that is GL's alone (the GL host's tests, the host program).
set(VORTELLE_CASES_NOT_HERE
    # FIFOs: Windows has none. In their place the null device ("nul.vort" in
    # any folder) is opened and told apart from a file:
    # os.files_test OsFiles.FoldersAndDevicesAreNotRegularFiles.
    preset.preset_list_test:PresetRating.WhatCannotBeReadAsAFileIsLeftOut
    # FIFOs and symbolic links (which need privileges on Windows). In their
    # place: os.files_test OsFiles.FolderListingNamesKindsInUtf8.
    preset.preset_scan_test:PresetScan.BadEntriesAreSkippedWithoutHanging
    # The C library's own rand() is not the GNU one there (RAND_MAX 32767);
    # the engine's generator is held to GNU's values on every platform by
    # EngineRandom.GivesTheGnuSequenceForFixedSeeds.
    support.engine_random_test:EngineRandom.MatchesTheCLibraryRand
    # The device layer's GL-only cases. EGL displays and platforms: in their place,
    # gfx.gfx_test DeviceCreation.Direct3D11DeviceNamesItsLevelAndNeedsNoWorkarounds
    # (the device as the render thread makes it, no driver traits, no borrowed context).
    gfx.gfx_test:DeviceCreation.HeadlessDeviceOffersGl33AndAMissingDisplayIsExplained
    # The software rasteriser's per-context code generation, which the engine meets with a
    # warm-up and priming frames behind the device's traits. The Direct3D 11 device has
    # none of those traits, and in its place engine.shader_change_threads_test
    # ShaderChangeWithoutDriverWorkarounds.* runs there on the real device.
    engine.shader_change_threads_test:ShaderChange.TheSwitchWaitsForTheWarmUpAndThePrimingAfterTheCompile
    # Stages linked by semantic whatever the order of their declarations: GL links so,
    # Direct3D 11 by register, in the order the vertex stage writes its outputs. The
    # engine's and the tests' vertex shaders keep that order (position last), and
    # d3d11.compiled_shaders_test draws a preset body through the engine's stages.
    shader_compiler.shader_compiler_test:CompiledDraw.StagesLinkBySemanticWhateverThePixelShaderLeavesUnused
    # glslang's recursion, which the screening before it guards; the platform compiler
    # has none to exhaust (Wine's compiles the expression, and refuses deeper shapes
    # with "memory exhausted": ShaderCompilerFailures.BadInputFailsWithAMessage).
    shader_compiler.shader_compiler_test:ShaderCompilerFailures.AnExpressionTooLongForTheCompilersStackFailsWithAMessage
    # glslang compiles an [unroll] it cannot honour as a plain loop, which the trip cap
    # stops; the platform compiler refuses to unroll past its limit, so the shader falls
    # back there: d3d11.dxbc_loops_test DxbcLoops.OnlyCodeThatStillLoopsIsFound.
    shader_compiler.shader_compiler_test:CompiledDraw.AnUnrollOfAHundredMillionTripsStopsAtTheTripCap
    # The messages expected are glslang's words. In its place:
    # gpu.shipped_shaders_test ShippedShaders.ARefusedBodyIsReportedInTheLinesOfItsOwnText
    # (the platform compiler's message, in the lines of the preset's own text).
    gpu.shader_build_test:ShaderCompile.MessagesNameTheLineOfTheShaderText
    # The GLSL patch for the software rasteriser's per-varying-set setup code: there is
    # no GLSL, and the Direct3D 11 device has no such trait (gfx.gfx_test
    # DeviceCreation.Direct3D11DeviceNamesItsLevelAndNeedsNoWorkarounds).
    gpu.shader_build_test:ShaderCompile.EveryPresetShaderOfAPassReadsTheSameVaryings
    # Not built for Windows at all, being GL's alone: gfx.host_context_test (a host's GL
    # context borrowed; in its place gfx.gfx_test
    # HostContext.ABorrowedDeviceDrawsWhereTheHostSaysAndPutsItsStateBack borrows a host's
    # Direct3D 11 device and immediate context) and gfx.warm_up_cache_test (the driver's per-context code and its
    # disk cache; the Direct3D 11 driver compiles a shader once, at creation, and reports
    # no trait), and for the same reason render.fixed_state_warm_up_test (the engine's
    # warm-up draws against that cache; on Direct3D 11 DriverWarmUp draws nothing). GL
    # error codes: on Direct3D 11 takeError() gives the first failed call's HRESULT, held
    # to 0 by the same cases.
)
# localedef (Linux) is not needed on Windows: the comma-locale cases
# (PresetFileTest.CommaLocaleChangesNoNumber, OsCLocale.*) switch to the
# system's German locale there (tests/common/platform_fixtures.h).

vortelle_test_folder(os      vortelle_os)
vortelle_test_folder(support vortelle_support)
vortelle_test_folder(expr    vortelle_expr)
vortelle_test_folder(preset  vortelle_preset)
vortelle_test_folder(engine  vortelle_engine)
vortelle_test_folder(shader_compiler vortelle_shader_compiler vortelle_gfx)
vortelle_test_folder(gfx     vortelle_gfx vortelle_shader_compiler)
vortelle_test_folder(image   vortelle_image vortelle_gfx vortelle_shader_compiler)
vortelle_test_folder(gpu     vortelle_gpu vortelle_preset)
vortelle_test_folder(render  vortelle_render vortelle_engine)
# Picture files written in the process (tests/common/image_file_writer.h), in place of
# ImageMagick, which Wine cannot run.
target_include_directories(test_gpu_settings INTERFACE ${VORTELLE_STB_INCLUDE})
target_include_directories(test_image_settings INTERFACE ${VORTELLE_STB_INCLUDE})
# Windows only: what draws on Direct3D 11 needs the X server that
# scripts/wine-run --start --display starts.
vortelle_test_folder(d3d11   vortelle_gpu vortelle_preset d3d11)

# The plug-in's own parts that need no host device, from the Linux sources: the audio
# intake, the frame watchdog, the render loop runner on the Direct3D 11 device and the
# render thread's wake signal.
if(TARGET vortelle_host)
  list(APPEND VORTELLE_TEST_PROGRAMS host.audio_intake_test host.audio_intake_threads_test
       host.frame_watchdog_test host.render_loop_test host.wake_signal_threads_test)
  vortelle_test_folder(host vortelle_host vortelle_engine)
endif()

# The Windows host program: C, from hdx_sdk.h alone, driving vortelle_plugin.dll through
# LoadLibrary on a Direct3D 11 device of its own (needs the display of
# scripts/wine-run --start --display), one ctest entry per scenario; and the DLL's export
# table, read natively with the cross toolchain's objdump.
add_executable(test_host_windows_host ${CMAKE_SOURCE_DIR}/tests/host/windows_host.c
               ${CMAKE_SOURCE_DIR}/tests/host/host_common.c)
target_include_directories(test_host_windows_host PRIVATE ${CMAKE_SOURCE_DIR}/include)
# The header's Windows form must stay strict C99 too.
add_library(vortelle_sdk_c99_check STATIC ${CMAKE_SOURCE_DIR}/tests/host/sdk_c99.c)
target_include_directories(vortelle_sdk_c99_check PRIVATE ${CMAKE_SOURCE_DIR}/include)
set_target_properties(vortelle_sdk_c99_check PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(vortelle_sdk_c99_check PRIVATE -pedantic-errors)
target_link_libraries(test_host_windows_host PRIVATE d3d11 vortelle_sdk_c99_check)
target_include_directories(test_host_windows_host PRIVATE ${VORTELLE_STB_INCLUDE})
target_compile_definitions(test_host_windows_host PRIVATE VORTELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           VORTELLE_BINARY_DIR="${CMAKE_BINARY_DIR}")
if(TARGET vortelle_plugin)
  target_compile_definitions(test_host_windows_host PRIVATE
      VORTELLE_PLUGIN_LIBRARY="$<TARGET_FILE:vortelle_plugin>")
  add_dependencies(test_host_windows_host vortelle_plugin)
  foreach(scenario entry life lives picture)
    add_test(NAME host.windows_host.${scenario} COMMAND test_host_windows_host ${scenario})
    set_tests_properties(host.windows_host.${scenario} PROPERTIES LABELS host TIMEOUT 300)
  endforeach()
  add_test(NAME host.windows_package
           COMMAND ${CMAKE_SOURCE_DIR}/tests/host/check-windows-package ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE:vortelle_plugin> $<TARGET_FILE:test_host_windows_host>
                   ${VORTELLE_WINEPREFIX} ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(host.windows_package PROPERTIES LABELS host TIMEOUT 300)
  add_test(NAME host.plugin_exports
           COMMAND ${CMAKE_SOURCE_DIR}/tests/host/check-dll-exports
                   ${VORTELLE_WIN64_TRIPLE}-objdump $<TARGET_FILE:vortelle_plugin> DllGetClassObject)
  set_tests_properties(host.plugin_exports PROPERTIES LABELS host)
else()
  target_compile_definitions(test_host_windows_host PRIVATE
      VORTELLE_PLUGIN_LIBRARY="vortelle_plugin.dll")
endif()
