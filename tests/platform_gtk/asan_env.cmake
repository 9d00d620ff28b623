# Included by ctest after the discovered tests of test_platform_gtk are defined.
if(test_platform_gtk_TESTS)
  set_tests_properties(${test_platform_gtk_TESTS} PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()
