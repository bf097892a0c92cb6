# Helpers that turn folders into targets, so adding a source file never needs a
# CMake edit: every .cpp of a src/ folder belongs to that folder's library.

include(GoogleTest)

set(VORTELLE_STUB_SOURCE ${CMAKE_BINARY_DIR}/vortelle_empty.cpp)
file(WRITE ${VORTELLE_STUB_SOURCE} "// Placeholder for a library whose folder has no sources yet.\n")

# vortelle_library(NAME FOLDER DEPS...): static library vortelle_NAME from FOLDER/*.cpp.
function(vortelle_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    set(sources ${VORTELLE_STUB_SOURCE})
  endif()
  add_library(vortelle_${name} STATIC ${sources})
  target_include_directories(vortelle_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(vortelle_${name} PUBLIC ${ARGN})
endfunction()

# vortelle_os_library(): vortelle_os from src/platform/os/*.cpp and the form
# of each service for the platform built for, src/platform/os/posix/*.cpp or
# src/platform/os/win32/*.cpp.
function(vortelle_os_library)
  if(WIN32)
    set(form win32)
  else()
    set(form posix)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp
       ${CMAKE_SOURCE_DIR}/src/platform/os/${form}/*.cpp)
  add_library(vortelle_os STATIC ${sources})
  target_include_directories(vortelle_os PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(WIN32)
    target_link_libraries(vortelle_os PUBLIC winmm)
  endif()
endfunction()

# vortelle_test_folder(FOLDER DEPS...): every tests/FOLDER/*_test.cpp becomes the
# test executable test_FOLDER_<stem>; the folder's other .cpp files are shared
# helpers, compiled once and linked into each of them.
#
# A program is one ctest entry, FOLDER.STEM, unless it is named in
# VORTELLE_TESTS_BY_CASE: then each of its test cases is an entry of its own,
# FOLDER.STEM.Suite.Case, so that the cases of a long program run side by side.
# ctest lists those cases from the program (--gtest_list_tests) when the
# program is newer than the list it has.
#
# Where VORTELLE_TEST_PROGRAMS is set (the Windows build), only the programs
# named in it (FOLDER.STEM) are built, and the cases named in
# VORTELLE_CASES_NOT_HERE (FOLDER.STEM:Suite.Case) are left out of their runs.
function(vortelle_test_folder folder)
  set(dir ${CMAKE_SOURCE_DIR}/tests/${folder})
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  set(helpers ${all})
  if(tests)
    list(REMOVE_ITEM helpers ${tests})
  endif()
  string(REPLACE "/" "_" tag ${folder})
  set(settings test_${tag}_settings)
  add_library(${settings} INTERFACE)
  target_include_directories(${settings} INTERFACE ${CMAKE_SOURCE_DIR}/tests ${dir})
  target_compile_definitions(${settings} INTERFACE
      VORTELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VORTELLE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${settings} INTERFACE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  if(helpers)
    add_library(test_${tag}_helpers OBJECT ${helpers})
    target_link_libraries(test_${tag}_helpers PUBLIC ${settings})
    set(settings test_${tag}_helpers)
  endif()
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    if(DEFINED VORTELLE_TEST_PROGRAMS AND NOT ${tag}.${stem} IN_LIST VORTELLE_TEST_PROGRAMS)
      continue()
    endif()
    set(left_out "")
    foreach(entry ${VORTELLE_CASES_NOT_HERE})
      if(entry MATCHES "^${tag}[.]${stem}:(.+)$")
        list(APPEND left_out ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(run_options "")
    if(left_out)
      list(JOIN left_out ":" left_out)
      set(run_options "--gtest_filter=-${left_out}")
    endif()
    set(target test_${tag}_${stem})
    add_executable(${target} ${test})
    target_link_libraries(${target} PRIVATE ${settings})
    set(properties LABELS ${tag} TIMEOUT 900)
    if(${tag}.${stem} IN_LIST VORTELLE_TESTS_BY_CASE)
      gtest_discover_tests(${target} TEST_PREFIX ${tag}.${stem}. DISCOVERY_MODE PRE_TEST
          DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES ${properties})
    else()
      add_test(NAME ${tag}.${stem} COMMAND ${target} ${run_options})
      set_tests_properties(${tag}.${stem} PROPERTIES ${properties}
          WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    endif()
  endforeach()
endfunction()

# vortelle_bench_folder(FOLDER DEPS...): every bench/FOLDER/*.cpp becomes bench_FOLDER_<stem>.
function(vortelle_bench_folder folder)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/${folder}/*.cpp)
  foreach(bench ${benches})
    get_filename_component(stem ${bench} NAME_WE)
    set(target bench_${folder}_${stem})
    add_executable(${target} ${bench})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
    target_compile_definitions(${target} PRIVATE VORTELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} PRIVATE ${ARGN} benchmark::benchmark)
  endforeach()
endfunction()

# vortelle_fuzz_folder(FOLDER DEPS...): every fuzz/FOLDER/*.cpp becomes fuzz_FOLDER_<stem>.
function(vortelle_fuzz_folder folder)
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/${folder}/*.cpp)
  foreach(source ${targets})
    get_filename_component(stem ${source} NAME_WE)
    set(target fuzz_${folder}_${stem})
    add_executable(${target} ${source})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARGN})
  endforeach()
endfunction()
