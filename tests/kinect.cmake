# The sensor SDK layer and its simulated scene (no GL), and the capture object on the
# simulated sensor with a real GL context.
tamblor_add_test(kinect_sdk_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kinect_sdk_test.cpp
  LIBS kinect_platform GTest::gtest_main)
if(TARGET ofxZVKinectV2 AND TARGET tamblor_gltest_main)
  tamblor_add_test(kinect_capture_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kinect_capture_test.cpp
    LIBS ofxZVKinectV2 tamblor_gltest_main)
  # It replaces operator new with a counting malloc and frees with free.
  target_compile_options(kinect_capture_test PRIVATE -Wno-mismatched-new-delete)
endif()
