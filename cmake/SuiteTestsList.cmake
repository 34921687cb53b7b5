# Run by ctest (through TEST_INCLUDE_FILES) for one test program: lists its
# tests with --gtest_list_tests, again only when the program, this script or
# the program's settings are newer than the list, and adds the tests of each
# suite in entries of at most JH_SUITE_TESTS_PER_ENTRY tests.
#
# A suite of that many tests or fewer is one entry named after the suite. A
# larger one is split into entries "<suite>:<i>/<n>" that ctest runs side by
# side, each given its tests by name. Tests are dealt out in turn (the 1st,
# (n+1)th, ... to the first entry), since a file keeps its slow tests of one
# kind next to each other and those are the ones to spread.
if(NOT EXISTS "${JH_SUITE_EXE}")
  # A test that fails, so that a program missing from the build is seen.
  add_test(${JH_SUITE_PREFIX}_NOT_BUILT "${JH_SUITE_EXE}")
  return()
endif()

if(NOT EXISTS "${JH_SUITE_LIST}" OR "${JH_SUITE_EXE}" IS_NEWER_THAN "${JH_SUITE_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${JH_SUITE_LIST}"
   OR "${JH_SUITE_SETTINGS}" IS_NEWER_THAN "${JH_SUITE_LIST}")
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
  set(_per_entry "${JH_SUITE_TESTS_PER_ENTRY}")
  if(NOT _per_entry GREATER 0)
    set(_per_entry 1)
  endif()
  # The comments that name the parameters of a test go first: their text
  # is the test's own data, whose brackets and backslashes would join or
  # split lines in a CMake list. Names hold neither "#" nor those.
  string(REGEX REPLACE "#[^\n]*" "" _out "${_out}")
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  # Each suite with its tests, in the order listed; a suite whose tests are
  # all disabled has none and gets no entry. The empty line at the end
  # closes the last suite.
  list(APPEND _lines "")
  set(_suite "")
  set(_tests "")
  set(_content "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^  ([^ ]+)")
      # A test of the current suite.
      set(_test "${CMAKE_MATCH_1}")
      if(NOT _suite STREQUAL "" AND NOT _test MATCHES "^DISABLED_")
        list(APPEND _tests "${_test}")
      endif()
      continue()
    endif()
    list(LENGTH _tests _count)
    if(_count GREATER 0)
      # The suite before this line is complete.
      math(EXPR _entries "(${_count} + ${_per_entry} - 1) / ${_per_entry}")
      if(_entries EQUAL 1)
        set(_names "${JH_SUITE_PREFIX}:${_suite}")
        set(_filters "${_suite}.*")
      else()
        set(_names "")
        set(_filters "")
        foreach(_i RANGE 1 ${_entries})
          list(APPEND _names "${JH_SUITE_PREFIX}:${_suite}:${_i}/${_entries}")
          set(_filter_${_i} "")
        endforeach()
        set(_i 0)
        foreach(_test IN LISTS _tests)
          math(EXPR _e "${_i} % ${_entries} + 1")
          if(_filter_${_e} STREQUAL "")
            set(_filter_${_e} "${_suite}.${_test}")
          else()
            string(APPEND _filter_${_e} ":${_suite}.${_test}")
          endif()
          math(EXPR _i "${_i} + 1")
        endforeach()
        foreach(_i RANGE 1 ${_entries})
          list(APPEND _filters "${_filter_${_i}}")
        endforeach()
      endif()
      # Suites instantiated as "Slices/..." are long campaigns dealt out
      # over slices: ctest starts them first (a fresh build has no times of
      # its own yet), so that they do not end a run alone.
      set(_cost "")
      if(_suite MATCHES "^Slices/")
        set(_cost " COST 1000")
      endif()
      foreach(_name _filter IN ZIP_LISTS _names _filters)
        string(APPEND _content "add_test([=[${_name}]=] [=[${JH_SUITE_EXE}]=] [=[--gtest_filter=${_filter}]=])\n")
        string(APPEND _content "set_tests_properties([=[${_name}]=] PROPERTIES ENVIRONMENT [=[${JH_SUITE_ENV}]=] TIMEOUT ${JH_SUITE_TIMEOUT} WORKING_DIRECTORY [=[${JH_SUITE_DIR}]=]${_cost})\n")
      endforeach()
    endif()
    set(_tests "")
    set(_suite "")
    # Suite lines start in column one and end with a dot (and the blanks
    # before the comment of a typed suite).
    if(_line MATCHES "^([^ ][^ ]*)\\.( *)$")
      set(_suite "${CMAKE_MATCH_1}")
      if(_suite MATCHES "^DISABLED_" OR _suite MATCHES "/DISABLED_")
        set(_suite "")
      endif()
    endif()
  endforeach()
  file(WRITE "${JH_SUITE_LIST}" "${_content}")
endif()
include("${JH_SUITE_LIST}")
