# Run by ctest (through TEST_INCLUDE_FILES) for one test program: lists its
# suites with --gtest_list_tests, again only when the program is newer than
# the list, and adds one test per suite.
if(NOT EXISTS "${JH_SUITE_EXE}")
  # A test that fails, so that a program missing from the build is seen.
  add_test(${JH_SUITE_PREFIX}_NOT_BUILT "${JH_SUITE_EXE}")
  return()
endif()

if(NOT EXISTS "${JH_SUITE_LIST}" OR "${JH_SUITE_EXE}" IS_NEWER_THAN "${JH_SUITE_LIST}")
  # ctest reads this file without CMAKE_COMMAND: set the environment here.
  foreach(_e IN LISTS JH_SUITE_ENV)
    if(_e MATCHES "^([^=]+)=(.*)$")
      set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  execute_process(
    COMMAND "${JH_SUITE_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${JH_SUITE_DIR}"
    OUTPUT_VARIABLE _out
    RESULT_VARIABLE _rc
    TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    message(WARNING "Listing the tests of ${JH_SUITE_EXE} failed (${_rc}):\n${_out}")
    add_test(${JH_SUITE_PREFIX}_LIST_FAILED "${JH_SUITE_EXE}" --gtest_list_tests)
    set_tests_properties(${JH_SUITE_PREFIX}_LIST_FAILED PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_content "")
  foreach(_line IN LISTS _lines)
    # Suite lines start in column one and end with a dot; parameterised
    # and typed suites carry a comment after it.
    if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(_suite "${CMAKE_MATCH_1}")
      if(_suite MATCHES "^DISABLED_" OR _suite MATCHES "/DISABLED_")
        continue()
      endif()
      string(APPEND _content "add_test([=[${JH_SUITE_PREFIX}:${_suite}]=] [=[${JH_SUITE_EXE}]=] [=[--gtest_filter=${_suite}.*]=])\n")
      string(APPEND _content "set_tests_properties([=[${JH_SUITE_PREFIX}:${_suite}]=] PROPERTIES ENVIRONMENT [=[${JH_SUITE_ENV}]=] TIMEOUT ${JH_SUITE_TIMEOUT} WORKING_DIRECTORY [=[${JH_SUITE_DIR}]=])\n")
    endif()
  endforeach()
  file(WRITE "${JH_SUITE_LIST}" "${_content}")
endif()
include("${JH_SUITE_LIST}")
