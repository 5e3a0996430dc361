# Parameters, groups and events (no context); settings files in a temporary data folder
# (no context); panels and the camera in a window of their own under Xvfb.
tamblor_add_test(gui_parameter_test
  SOURCES gui/parameter_test.cpp gui/event_test.cpp gui/camera_test.cpp
  LIBS openframeworks GTest::gtest_main)
if(TARGET ofxGui)
  tamblor_add_test(gui_settings_test
    SOURCES gui/settings_test.cpp
    LIBS ofxGui tamblor_gltest GTest::gtest_main)
  tamblor_add_test(gui_panel_test
    SOURCES gui/panel_test.cpp
    LIBS ofxGui tamblor_gltest GTest::gtest_main)
endif()
# It moves the X pointer: no other test that opens a visible window may run beside it.
if(TARGET gui_panel_test)
  set_tests_properties(gui_panel_test PROPERTIES RESOURCE_LOCK x_display_input)
endif()
