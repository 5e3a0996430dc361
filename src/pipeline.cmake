# The per-sensor pipeline KinectOpticalFlow, its point compaction and the factories of
# the per-sensor objects (target tamblor_pipeline). Its shaders are stage files of
# src/shaders/, embedded by tamblor_shaders and found beside the header on the build machine.
add_library(tamblor_pipeline STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/kinectopticalflow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pointcompaction.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/factories.cpp)
target_include_directories(tamblor_pipeline PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tamblor_pipeline PUBLIC
  openframeworks ofxGui tamblor_shaders tamblor_compressor ofxopticalflow ofxZVKinectV2)
tamblor_warnings(tamblor_pipeline)
