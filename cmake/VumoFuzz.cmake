# Fuzz targets (libFuzzer entry point LLVMFuzzerTestOneInput).
#
# Normal build: each target becomes "<name>-replay", which feeds its seed
# corpus through the entry point once; ctest runs it as "<name>-corpus" and
# it fails on a seed that did not reach the code under test as often as the
# target expects (tools/fuzz/fuzzreach.h: every target counts there).
# With -DVUMO_FUZZ=ON (clang only) each target is a libFuzzer binary;
# tools/fuzz/run.sh configures such a build and runs every target.
include_guard(GLOBAL)

option(VUMO_FUZZ "Build the fuzz targets as libFuzzer binaries (needs clang)" OFF)
if(VUMO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VUMO_FUZZ needs clang, e.g. CC=clang-14 CXX=clang++-14")
endif()

# The count of inputs that reached the code under test, linked to every target.
if((VUMO_FUZZ OR VUMO_BUILD_TESTS) AND NOT TARGET vumo-fuzzreach)
  add_library(vumo-fuzzreach STATIC ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzzreach.h ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzzreach.cpp)
  target_include_directories(vumo-fuzzreach PUBLIC ${CMAKE_SOURCE_DIR}/tools/fuzz)
endif()

# The fuzz build lists its targets with their seed corpora in
# <build>/fuzz-targets.txt ("name=corpus" a line) for tools/fuzz/run.sh.
function(_vumo_write_fuzz_targets)
  get_property(entries GLOBAL PROPERTY VUMO_FUZZ_TARGETS)
  list(JOIN entries "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${text}\n")
endfunction()
if(VUMO_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vumo_write_fuzz_targets)
endif()

# vumo_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir>)
function(vumo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VUMO_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vumo-fuzzreach)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VUMO_FUZZ_TARGETS "${name}=${ARG_CORPUS}")
  elseif(VUMO_BUILD_TESTS)
    add_executable(${name}-replay ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tools/fuzz/replay_main.cpp)
    # The replay main's weak declaration of the entry points stays out of
    # the compile unit that defines them.
    set_target_properties(${name}-replay PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${name}-replay PRIVATE ${ARG_LIBS} vumo-fuzzreach)
    add_test(NAME ${name}-corpus COMMAND ${name}-replay ${ARG_CORPUS})
    set_tests_properties(${name}-corpus PROPERTIES
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1"
      TIMEOUT 300)
  endif()
endfunction()
