# The per-sensor pipeline on the real GL context (pipeline/: the tests, the CPU
# references of its compute passes and the plain form of the median program).
# The programs alone need only the loader; the class needs every component it owns.
if(TARGET tamblor_shaders AND TARGET tamblor_gltest_main)
  tamblor_add_test(pipeline_shaders_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/pipeline_shaders_test.cpp
    LIBS tamblor_shaders tamblor_gltest_main)
  target_include_directories(pipeline_shaders_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/pipeline)
  target_compile_definitions(pipeline_shaders_test PRIVATE
    PIPELINE_SRC_DIR="${CMAKE_SOURCE_DIR}/src" PIPELINE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/pipeline")
endif()

if(TARGET tamblor_pipeline AND TARGET kinect_platform AND TARGET tamblor_gltest_main)
  tamblor_add_test(pipeline_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/pipeline_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/pipeline_scene_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/point_compaction_test.cpp
    LIBS tamblor_pipeline kinect_platform tamblor_gltest_main)
  target_include_directories(pipeline_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/pipeline)
endif()
