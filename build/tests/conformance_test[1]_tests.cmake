add_test([=[Conformance.EveryCaseMatchesByteForByte]=]  /work/main/build/tests/conformance_test [==[--gtest_filter=Conformance.EveryCaseMatchesByteForByte]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Conformance.EveryCaseMatchesByteForByte]=]  PROPERTIES WORKING_DIRECTORY /work/main/build/tests SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==])
set(  conformance_test_TESTS Conformance.EveryCaseMatchesByteForByte)
