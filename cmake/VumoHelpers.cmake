# Adds every immediate subfolder that has a CMakeLists.txt, in name order.
function(vumo_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vumo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENVIRONMENT <VAR=value...>]
#               [RESOURCE_LOCK <names...>] [COST <n>] [GUI] [NO_UNITY]
#               [CLOCK <suites or suite.cases...>])
# Builds a GoogleTest executable on the shared test main and registers its cases with ctest.
# Cases that share a RESOURCE_LOCK name (such as a virtual reader slot) never run at the same time.
# COST marks an executable with a case that runs long: a parallel ctest starts its cases first.
# NO_UNITY keeps its files out of unity batches (they share file-local names).
# CLOCK names the test suites (or single Suite.Case) whose outcome depends on
# the date or the local time; their cases get the label "clock", and the test
# command runs them again at awkward local times (scripts/clock-tests.sh).
function(vumo_add_test name)
  if(NOT VUMO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI;NO_UNITY" "COST" "SOURCES;LIBS;ENVIRONMENT;RESOURCE_LOCK;CLOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(VUMO_TEST_CODE_FLAGS)
    target_compile_options(${name} PRIVATE ${VUMO_TEST_CODE_FLAGS})
  endif()
  if(ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE vumo-testsupport-gui-main)
  else()
    target_link_libraries(${name} PRIVATE vumo-testsupport-main)
  endif()
  target_link_libraries(${name} PRIVATE vumo-testsupport GTest::gtest GTest::gmock ${ARG_LIBS})
  # The test main also sets these defaults, for runs outside ctest.
  set(env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 ${ARG_ENVIRONMENT})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS)
  # gtest_discover_tests flattens list-valued PROPERTIES (each item after the
  # first would become a property name), so the properties are set by a
  # script that ctest runs after the discovered tests are known.
  set(extra_properties "")
  if(ARG_RESOURCE_LOCK)
    set(extra_properties "RESOURCE_LOCK [==[${ARG_RESOURCE_LOCK}]==]")
  endif()
  if(ARG_COST)
    string(APPEND extra_properties " COST ${ARG_COST}")
  endif()
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${properties_file}"
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==] TIMEOUT 300 ${extra_properties})\n"
    "endif()\n")
  if(ARG_CLOCK)
    # Suite, Suite.Case, and parameterised forms Prefix/Suite.Case/Param.
    string(REPLACE "." "[.]" clock_names "${ARG_CLOCK}")
    string(REPLACE ";" "|" clock_names "${clock_names}")
    file(APPEND "${properties_file}"
      "if(DEFINED ${name}_TESTS)\n"
      "  set(clock_tests \${${name}_TESTS})\n"
      "  list(FILTER clock_tests INCLUDE REGEX [==[^([^/]+/)?(${clock_names})([./]|$)]==])\n"
      "  if(clock_tests)\n"
      "    set_tests_properties(\${clock_tests} PROPERTIES LABELS clock)\n"
      "  endif()\n"
      "endif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()
