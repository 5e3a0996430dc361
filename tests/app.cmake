# The application: its object driven directly on the hidden window, and the whole
# program in a real window (xdotool sends its keys).
if(TARGET tamblor)
  tamblor_add_test(app_test SOURCES app/app_test.cpp LIBS tamblor_app tamblor_gltest_main kinect_platform)
  target_include_directories(app_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})   # the transmit test server
  find_program(XDOTOOL xdotool)
  if(XDOTOOL)
    add_test(NAME app_program COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/app/run_program.sh $<TARGET_FILE:tamblor>)
    set_tests_properties(app_program PROPERTIES TIMEOUT 600 RESOURCE_LOCK x_display_input)
  endif()
endif()
