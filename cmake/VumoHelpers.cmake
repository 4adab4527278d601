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

# vumo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENVIRONMENT <VAR=value>] [GUI])
# Builds a GoogleTest executable on the shared test main and registers its cases with ctest.
function(vumo_add_test name)
  if(NOT VUMO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE vumo-testsupport-gui-main)
  else()
    target_link_libraries(${name} PRIVATE vumo-testsupport-main)
  endif()
  target_link_libraries(${name} PRIVATE vumo-testsupport GTest::gtest GTest::gmock ${ARG_LIBS})
  # The test main sets QT_QPA_PLATFORM=offscreen and the sanitizer options;
  # gtest_discover_tests keeps only one ENVIRONMENT entry, so one extra VAR=value.
  list(LENGTH ARG_ENVIRONMENT env_count)
  if(env_count GREATER 1)
    message(FATAL_ERROR "vumo_add_test(${name}): at most one ENVIRONMENT entry")
  endif()
  set(properties TIMEOUT 300)
  if(env_count EQUAL 1)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
