# The framework layer: maths and files without a context, GL resources on the hidden
# window, and the main loop with windows of its own.
tamblor_add_test(framework_test
  SOURCES framework/math_test.cpp framework/files_test.cpp framework/gl_arithmetic_test.cpp
  LIBS openframeworks GTest::gtest_main)
tamblor_add_test(framework_gl_test
  SOURCES framework/gl_resources_test.cpp framework/gl_compute_test.cpp
  LIBS tamblor_gltest_main)
tamblor_add_test(framework_loop_test
  SOURCES framework/main_loop_test.cpp framework/gl_contexts_test.cpp
  LIBS openframeworks tamblor_gltest GTest::gtest_main)

# Keys typed into a real window on keyboard layouts other than US (xdotool types them,
# on an X display of the test's own whose keyboard map it changes).
add_executable(key_window framework/key_window.cpp)
target_link_libraries(key_window PRIVATE openframeworks)
tamblor_warnings(key_window)
find_program(XDOTOOL xdotool)
find_program(SETXKBMAP setxkbmap)
find_program(XVFB_RUN xvfb-run)
if(XDOTOOL AND SETXKBMAP AND XVFB_RUN)
  add_test(NAME framework_key_layouts
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/framework/run_key_layouts.sh $<TARGET_FILE:key_window>)
  set_tests_properties(framework_key_layouts PROPERTIES TIMEOUT 300)
endif()
