tamblor_add_test(easing_test SOURCES easing_test.cpp LIBS tamblor_easing GTest::gtest_main)
