# Helpers that keep each folder's CMakeLists.txt a plain list of sources.
#
#   sievra_portable(<lib> SOURCES ... [DEPS ...])
#       A unit library without Windows dependencies, built in both configurations.
#   sievra_win32(<lib> SOURCES ... [DEPS ...])
#       A library of Win32 code, built only in the windows configuration.
#   sievra_test(<name> SOURCES ... [DEPS ...] [PORTABLE] [GUI] [REGISTRY] [OWN_PREFIX] [OWN_DISPLAY] [TIMEOUT s] [LABELS ...]
#               [SCREEN] [CUPS] [NETNS <tools/netns-run options>...])
#       A GoogleTest program. PORTABLE tests are built natively too; the others
#       only for Windows. Under the windows configuration every test runs in Wine;
#       REGISTRY tests write the shared Wine registry and never run side by side;
#       an OWN_PREFIX test runs in a copy of the build's prefix made for it alone;
#       an OWN_DISPLAY test also on a private X display, so that it has the
#       keyboard focus and the clipboard to itself while others run;
#       a NETNS test runs in a private network namespace (tools/netns-run, with
#       its own prefix) and is skipped where namespaces are not allowed; a CUPS
#       test runs beside a private CUPS server whose queue is Wine's default
#       printer (tools/cups-run, with its own prefix); a SCREEN test reads the screen's pixels, sends real input or needs the
#       keyboard focus, so it runs alone (another test's window would cover
#       its own or take the focus).

function(_sievra_add_lib name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    # Nothing built yet: a library that only passes its dependencies on.
    add_library(${name} INTERFACE)
    if(A_DEPS)
      target_link_libraries(${name} INTERFACE ${A_DEPS})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

function(sievra_portable name)
  _sievra_add_lib(${name} ${ARGN})
endfunction()

function(sievra_win32 name)
  if(SIEVRA_WINDOWS)
    _sievra_add_lib(${name} ${ARGN})
  endif()
endfunction()

# A Windows test program passes only when it got to the end of its tests and
# all passed (the line tests/support/TestMain.cpp prints): under Wine a
# program ended in the middle of its tests can still exit with 0.
function(sievra_test_ends name)
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "sievra-tests-ended 0"
                       FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endfunction()

function(sievra_test name)
  cmake_parse_arguments(A "PORTABLE;GUI;REGISTRY;OWN_PREFIX;OWN_DISPLAY;SCREEN;CUPS" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV;NETNS" ${ARGN})
  if(NOT A_PORTABLE AND NOT SIEVRA_WINDOWS)
    return()
  endif()
  if(SIEVRA_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} sievra_testmain ${SIEVRA_GTEST})
  if(SIEVRA_WINDOWS)
    # Console subsystem so that GoogleTest's output reaches the test log.
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  if(A_NETNS AND SIEVRA_WINDOWS)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/netns-run ${A_NETNS} -- $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  elseif(A_CUPS AND SIEVRA_WINDOWS)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/cups-run -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(SIEVRA_WINDOWS)
    sievra_test_ends(${name})
  endif()
  set(env "SIEVRA_SOURCE=${CMAKE_SOURCE_DIR}" "SIEVRA_SHARED=${SIEVRA_SHARED}"
          "SIEVRA_CACHE=${SIEVRA_CACHE}" "SIEVRA_BUILD=${CMAKE_BINARY_DIR}" ${A_ENV})
  if(A_OWN_PREFIX OR A_OWN_DISPLAY)
    list(APPEND env "SIEVRA_OWN_PREFIX=${name}")
  endif()
  if(A_OWN_DISPLAY)
    list(APPEND env "SIEVRA_OWN_DISPLAY=1")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(A_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_SCREEN AND SIEVRA_WINDOWS)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(A_REGISTRY AND SIEVRA_WINDOWS)
    # The tests that write the program's keys of the one Wine registry take turns.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK registry)
  endif()
endfunction()

#   sievra_fuzz(<name> SOURCES ... [DEPS ...])
#       A libFuzzer target (only when SIEVRA_FUZZ is on), run by tools/fuzz with
#       the seeds in fuzz/corpus/<name>/.
function(sievra_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT SIEVRA_FUZZ)
    return()
  endif()
  # The 32-bit fuzz build holds only the targets fuzz/CMakeLists.txt names for it.
  if(SIEVRA_FUZZ32 AND NOT name IN_LIST SIEVRA_FUZZ32_TARGETS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY SIEVRA_FUZZ_TARGETS ${name})
endfunction()

#   sievra_bench(<name> SOURCES ... [DEPS ...])
#       A Google Benchmark program (native only), run by tools/bench.
function(sievra_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY SIEVRA_BENCH_TARGETS ${name})
endfunction()
