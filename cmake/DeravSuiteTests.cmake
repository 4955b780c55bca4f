# Run after a test executable is built: lists its GoogleTest suites and
# writes one CTest test per suite (all of the suite's tests in one process,
# --gtest_filter=<suite>.*) into OUT. Arguments: EXE, OUT, PREFIX (put before
# each suite's name), SUFFIX (after it), WORKDIR, LABELS and ENVIRONMENT (lists
# with '|' between the entries).
execute_process(COMMAND ${EXE} --gtest_list_tests WORKING_DIRECTORY ${WORKDIR} OUTPUT_VARIABLE listing
                RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc})")
endif()
# Parameter comments may hold any character: keep only what comes before them.
string(REGEX REPLACE "[ ]+#[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
string(REPLACE "|" ";" LABELS "${LABELS}")
set(content "")
set(suite "")
set(enabled 0)
macro(flush_suite)
  if(NOT suite STREQUAL "" AND enabled GREATER 0)
    set(name "${PREFIX}${suite}${SUFFIX}")
    string(APPEND content "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
                          " LABELS [==[${LABELS}]==] ENVIRONMENT [==[${environment}]==])\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z_0-9/]*)\\.$")
    flush_suite()
    set(suite ${CMAKE_MATCH_1})
    set(enabled 0)
    # A suite whose name starts with DISABLED_ runs none of its tests.
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    endif()
  elseif(line MATCHES "^  ([A-Za-z_0-9/]+)$")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR enabled "${enabled} + 1")
    endif()
  endif()
endforeach()
flush_suite()
file(WRITE ${OUT} "${content}")
