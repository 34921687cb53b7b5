# Registers a GoogleTest program with ctest as one test per suite: each suite
# runs in one process (its tests share the Qt set-up), and ctest still names
# the suite that failed. The suites are listed when ctest starts, from the
# program as built, so no test program runs at build time.
#
#   jh_add_suite_tests(TARGET ENVIRONMENT env... TIMEOUT seconds)

set(JH_SUITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SuiteTestsList.cmake)

function(jh_add_suite_tests target)
  cmake_parse_arguments(arg "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(JH_SUITE_EXE \"$<TARGET_FILE:${target}>\")
set(JH_SUITE_PREFIX \"${target}\")
set(JH_SUITE_LIST \"${list_file}\")
set(JH_SUITE_ENV \"${arg_ENVIRONMENT}\")
set(JH_SUITE_TIMEOUT \"${arg_TIMEOUT}\")
set(JH_SUITE_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${JH_SUITE_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
