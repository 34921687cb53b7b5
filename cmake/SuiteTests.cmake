# Registers a GoogleTest program with ctest by its suites: each entry is one
# process that runs a few tests of one suite (they share the Qt set-up), and
# ctest still names the suite that failed. A suite of more tests than
# JH_SUITE_TESTS_PER_ENTRY is split into several entries, so that its slow
# tests (waits on a helper process, a print server, a scanner) run side by
# side instead of one after another in one long entry. Splitting further
# costs each entry the start of a Qt program and its first use of the fonts,
# which adds up on a machine of two cores. The tests are listed when ctest
# starts, from the program as built, so no test program runs at build time.
#
# Tests of one suite can therefore run at the same time in several
# processes: what a test writes goes to a folder of its own (QTemporaryDir),
# never to a fixed path that a test of another entry writes too.
#
#   jh_add_suite_tests(TARGET ENVIRONMENT env... TIMEOUT seconds)

set(JH_SUITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SuiteTestsList.cmake)
set(JH_SUITE_TESTS_PER_ENTRY 4 CACHE STRING "The most tests of one suite that ctest runs in one process")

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
set(JH_SUITE_TESTS_PER_ENTRY \"${JH_SUITE_TESTS_PER_ENTRY}\")
set(JH_SUITE_SETTINGS \"${include_file}\")
include(\"${JH_SUITE_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
