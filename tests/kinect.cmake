# The sensor SDK layer and its simulated scene (no GL), and the capture object (GL).
tamblor_add_test(kinect_sdk_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kinect_sdk_test.cpp
  LIBS kinect_platform GTest::gtest_main)
