# Reads CTest's JUnit report (JUNIT) and lists the tests that were skipped, which happens when
# an outside tool they need is missing. With REQUIRE_ALL=yes a skipped test is an error.
#   cmake -DJUNIT=build/first-pass.xml -DREQUIRE_ALL=yes -P cmake/check_skipped.cmake

if(NOT EXISTS "${JUNIT}")
  message(FATAL_ERROR "no test report at ${JUNIT}")
endif()
file(READ "${JUNIT}" report)
string(REGEX MATCHALL "<testcase name=\"[^\"]*\"[^>]*status=\"notrun\"" not_run "${report}")
set(skipped)
foreach(entry ${not_run})
  string(REGEX REPLACE "^<testcase name=\"([^\"]*)\".*" "\\1" name "${entry}")
  list(APPEND skipped ${name})
endforeach()
list(LENGTH skipped count)
if(count EQUAL 0)
  return()
endif()

list(JOIN skipped ", " names)
if(REQUIRE_ALL STREQUAL "yes")
  message(FATAL_ERROR
    "${count} test(s) of the first pass were skipped, so an outside tool they need is missing: "
    "${names}. Every test must run here; install what their output above names.")
endif()
message(NOTICE "Note: ${count} test(s) skipped for a missing outside tool: ${names}.")
