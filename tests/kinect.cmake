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
# The capture thread under ThreadSanitizer (its own build; every source of the capture
# object and the SDK layer compiled with the sanitizer).
if(TARGET tamblor_gltest)
  tamblor_add_tsan_test(kinect_capture_tsan_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kinect_capture_tsan_test.cpp
            ${CMAKE_SOURCE_DIR}/addons/ofxZVKinectV2/src/ofxZVKinectV2.cpp
            ${CMAKE_SOURCE_DIR}/platform/kinect/KinectTestSeam.cpp
            ${CMAKE_SOURCE_DIR}/platform/kinect/NoiseTile.cpp
            ${CMAKE_SOURCE_DIR}/platform/kinect/SimulatedMapper.cpp
            ${CMAKE_SOURCE_DIR}/platform/kinect/SimulatedScene.cpp
            ${CMAKE_SOURCE_DIR}/platform/kinect/SimulatedSensor.cpp
    LIBS tamblor_gltest GTest::gtest_main
    INCLUDES ${CMAKE_SOURCE_DIR}/platform/kinect ${CMAKE_SOURCE_DIR}/addons/ofxZVKinectV2/src)
endif()
