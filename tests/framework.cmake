# The framework layer: maths and files without a context, GL resources on the hidden
# window, and the main loop with windows of its own.
tamblor_add_test(framework_test
  SOURCES framework/math_test.cpp framework/files_test.cpp
  LIBS openframeworks GTest::gtest_main)
tamblor_add_test(framework_gl_test
  SOURCES framework/gl_resources_test.cpp framework/gl_compute_test.cpp
  LIBS tamblor_gltest_main)
tamblor_add_test(framework_loop_test
  SOURCES framework/main_loop_test.cpp
  LIBS openframeworks tamblor_gltest GTest::gtest_main)
