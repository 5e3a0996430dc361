# The per-sensor pipeline at 512 x 424 on the simulated sensor: one whole update, each of
# its steps, the median per window size beside its plain form, and the point cloud.
if(TARGET tamblor_pipeline AND TARGET kinect_platform AND TARGET tamblor_benchgl)
  tamblor_add_bench(pipeline_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/pipeline_bench.cpp
    LIBS tamblor_pipeline kinect_platform tamblor_benchgl)
  target_include_directories(pipeline_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/pipeline)
  target_compile_definitions(pipeline_bench PRIVATE PIPELINE_TEST_DIR="${CMAKE_SOURCE_DIR}/tests/pipeline")
  tamblor_warnings(pipeline_bench)
endif()
