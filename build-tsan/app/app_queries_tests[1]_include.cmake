if(EXISTS "/work/wt/z-compute/build-tsan/app/app_queries_tests")
  if(NOT EXISTS "/work/wt/z-compute/build-tsan/app/app_queries_tests[1]_tests.cmake" OR
     NOT "/work/wt/z-compute/build-tsan/app/app_queries_tests[1]_tests.cmake" IS_NEWER_THAN "/work/wt/z-compute/build-tsan/app/app_queries_tests" OR
     NOT "/work/wt/z-compute/build-tsan/app/app_queries_tests[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/wt/z-compute/build-tsan/app/app_queries_tests]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/wt/z-compute/build-tsan/app]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[LABELS]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[app_queries_tests_TESTS]==]
      CTEST_FILE [==[/work/wt/z-compute/build-tsan/app/app_queries_tests[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[300]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/wt/z-compute/build-tsan/app/app_queries_tests[1]_tests.cmake")
else()
  add_test(app_queries_tests_NOT_BUILT app_queries_tests_NOT_BUILT)
endif()
