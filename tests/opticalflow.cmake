# The optical-flow add-on on the real GL context (opticalflow/: the tests, the CPU
# implementation of its arithmetic and the plain form of the flow program).
if(TARGET ofxopticalflow AND TARGET tamblor_gltest_main)
  set(_opticalflow_test_sources ${CMAKE_CURRENT_SOURCE_DIR}/opticalflow/opticalflow_test.cpp)
  set(_opticalflow_test_libs ofxopticalflow tamblor_gltest_main)
  # The flow of the simulated sensor's infrared against the scene's true motion.
  if(TARGET kinect_platform)
    list(APPEND _opticalflow_test_sources ${CMAKE_CURRENT_SOURCE_DIR}/opticalflow/opticalflow_scene_test.cpp)
    list(APPEND _opticalflow_test_libs kinect_platform)
  endif()
  tamblor_add_test(opticalflow_tests SOURCES ${_opticalflow_test_sources} LIBS ${_opticalflow_test_libs})
  target_include_directories(opticalflow_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/opticalflow)
  target_compile_definitions(opticalflow_tests PRIVATE
    OFXOPTICALFLOW_SRC_DIR="${CMAKE_SOURCE_DIR}/addons/ofxopticalflow/src")
endif()
