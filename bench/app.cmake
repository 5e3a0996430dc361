# The whole application: one main-loop pass in four configurations (also run pinned to
# two cores by scripts/run-benches), the point cloud and the top view as the application
# draws them, and its resident memory over 300 frames.
if(TARGET tamblor_app AND TARGET tamblor_gltest AND TARGET kinect_platform)
  tamblor_add_bench(app_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/app_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/app/AppRig.cpp
    LIBS tamblor_app tamblor_gltest kinect_platform)
  target_include_directories(app_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/pipeline)
  tamblor_warnings(app_bench)
endif()
