# Helpers shared by every area's CMakeLists.

# The build's short name, used as the prefix of ctest entries: native, native-asan, win32,
# win64 or fuzz.
if(PP_WIN64)
  set(PP_BUILD_TAG win64)
elseif(PP_WIN32)
  set(PP_BUILD_TAG win32)
elseif(PP_LIBFUZZER)
  set(PP_BUILD_TAG fuzz)
elseif(PP_SANITIZE)
  set(PP_BUILD_TAG native-asan)
else()
  set(PP_BUILD_TAG native)
endif()

# pp_test(<name> SOURCES ... [LIBS ...] [GUI] [NATIVE_ONLY] [WIN32_ONLY] [TIMEOUT s])
# One GoogleTest program, one ctest entry "<build>.<name>" (Wine starts once per program).
# GUI tests run inside a private Xvfb display. Tests find outside inputs through the
# environment variable PP_CORPUS_DIR and may write under PP_TEST_TMP.
function(pp_test name)
  cmake_parse_arguments(T "GUI;NATIVE_ONLY;WIN32_ONLY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(T_NATIVE_ONLY AND PP_WIN32)
    return()
  endif()
  if(T_WIN32_ONLY AND NOT PP_WIN32)
    return()
  endif()
  set(exe test_${name})
  add_executable(${exe} ${T_SOURCES})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} pp_testsupport GTest::gmock GTest::gtest_main)
  set(tmp "${CMAKE_BINARY_DIR}/testtmp/${name}")
  file(MAKE_DIRECTORY "${tmp}")
  if(T_GUI)
    if(PP_WIN32)
      add_test(NAME ${PP_BUILD_TAG}.${name}
               COMMAND ${CMAKE_SOURCE_DIR}/cmake/xvfb-run.sh ${PP_WINE_RUN} $<TARGET_FILE:${exe}>)
    else()
      add_test(NAME ${PP_BUILD_TAG}.${name}
               COMMAND ${CMAKE_SOURCE_DIR}/cmake/xvfb-run.sh $<TARGET_FILE:${exe}>)
    endif()
  else()
    add_test(NAME ${PP_BUILD_TAG}.${name} COMMAND ${exe})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${PP_BUILD_TAG}.${name} PROPERTIES
    WORKING_DIRECTORY "${tmp}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "PP_CORPUS_DIR=${PP_CORPUS_DIR};PP_TEST_TMP=${tmp};PP_BIN_DIR=${CMAKE_BINARY_DIR}")
  if(T_GUI)
    set_tests_properties(${PP_BUILD_TAG}.${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# pp_fuzz(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# A fuzz target defines LLVMFuzzerTestOneInput. In the native trees it is built with a replay
# driver that runs the seed corpus, every file of tests/fuzz-regressions/<name>/ (inputs that
# once found a fault) and a fixed-seed series of mutations of them all (ctest entry
# "<build>.fuzz_<name>"), so the sanitized build checks every parser on malformed input at each
# run. In the fuzz tree (PP_LIBFUZZER) the same target becomes a coverage-guided libFuzzer
# program, listed in fuzz-targets.txt for scripts/fuzz.sh.
function(pp_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;ITERATIONS" "SOURCES;LIBS" ${ARGN})
  if(PP_WIN32)
    return()
  endif()
  if(NOT F_ITERATIONS)
    set(F_ITERATIONS 3000)
  endif()
  set(exe fuzz_${name})
  set(regressions "${CMAKE_SOURCE_DIR}/tests/fuzz-regressions/${name}")
  add_executable(${exe} ${F_SOURCES})
  if(PP_LIBFUZZER)
    target_link_libraries(${exe} PRIVATE ${F_LIBS})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${exe})
    if(NOT F_CORPUS)
      set(F_CORPUS -)
    endif()
    set_property(GLOBAL APPEND PROPERTY PP_FUZZ_TARGETS "${name} ${F_CORPUS} ${regressions}")
    return()
  endif()
  target_link_libraries(${exe} PRIVATE ${F_LIBS} pp_fuzzmain)
  add_test(NAME ${PP_BUILD_TAG}.fuzz_${name} COMMAND ${exe} ${F_CORPUS} ${regressions})
  set_tests_properties(${PP_BUILD_TAG}.fuzz_${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "PP_FUZZ_ITERATIONS=${F_ITERATIONS};PP_CORPUS_DIR=${PP_CORPUS_DIR}")
endfunction()

# pp_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark program (native build only,
# not a test). Benchmarks print figures; nothing gates on time.
function(pp_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(PP_WIN32 OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# pp_host_tool(<var> <name>): path of a host program of the native build (artwork and content
# generators), for custom commands of either build. The win32 build takes it from
# PP_NATIVE_BUILD_DIR, which ./test builds first.
function(pp_host_tool var name)
  if(PP_WIN32)
    set(${var} "${PP_NATIVE_BUILD_DIR}/bin/${name}" PARENT_SCOPE)
  else()
    set(${var} "$<TARGET_FILE:${name}>" PARENT_SCOPE)
  endif()
endfunction()

# pp_embed(<target> <source-file> <symbol> <out.cpp>): turns a built file into a C++ byte array
# `extern const unsigned char <symbol>[]; extern const unsigned int <symbol>_size;`.
function(pp_embed out_cpp input symbol)
  add_custom_command(OUTPUT "${out_cpp}"
    COMMAND ${CMAKE_COMMAND} -DIN=${input} -DOUT=${out_cpp} -DSYM=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/bin2cpp.cmake
    DEPENDS "${input}" ${CMAKE_SOURCE_DIR}/cmake/bin2cpp.cmake
    VERBATIM)
endfunction()
