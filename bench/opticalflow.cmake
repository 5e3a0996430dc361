# The optical flow per pass and level, the whole calc (plain and optimised flow program),
# and OpenCV's DIS and Farneback flow on the same frames of the simulated scene.
if(TARGET ofxopticalflow AND TARGET kinect_platform AND TARGET tamblor_benchgl)
  tamblor_add_bench(opticalflow_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/opticalflow/opticalflow_bench.cpp
    LIBS ofxopticalflow kinect_platform tamblor_benchgl ${OPENCV_LIBRARIES})
  target_include_directories(opticalflow_bench PRIVATE
    ${OPENCV_INCLUDE_DIR} ${CMAKE_SOURCE_DIR}/tests/opticalflow)
  tamblor_warnings(opticalflow_bench)
endif()
