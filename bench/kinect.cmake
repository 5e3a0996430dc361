# The simulated sensor's frame time, the coordinate maps, and the capture object's step
# (colour off and on) and update at 512 x 424.
if(TARGET ofxZVKinectV2 AND TARGET tamblor_benchgl)
  tamblor_add_bench(kinect_bench
    SOURCES kinect/kinect_bench.cpp
    LIBS ofxZVKinectV2 tamblor_benchgl)
endif()
