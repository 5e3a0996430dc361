// The capture thread, the simulated sensor's render thread and the main thread's update
// under ThreadSanitizer: frames handed over while the main thread reads them, and the
// destructor stopping a thread that may be in a step. No GL context: the textures stay
// unallocated (their complaints are captured), so only the threads are watched.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "LogCapture.h"
#include "ofxZVKinectV2.h"

namespace {
const std::chrono::seconds PATIENCE(60);   // a bound on a hung test, never a figure
}

TEST(CaptureThreads, HandOverWhileTheMainThreadReads) {
    tamblor::test::LogCapture log;
    ofxZVKinectV2 kinect(DEPTH_DATA | IR_DATA);
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    int frames = 0;
    long sum = 0;
    while (frames < 8 && std::chrono::steady_clock::now() < deadline) {
        kinect.update();
        if (!kinect.isFrameNew) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ++frames;
        const ofShortPixels& depth = kinect.frameDepth[kinect.FRONT];
        for (size_t i = 0; i < depth.size(); i += 97) sum += depth[i];
        std::lock_guard<std::mutex> lock(kinect.mutex);
        EXPECT_FLOAT_EQ(kinect.depthFov.second, 60.0f);
    }
    EXPECT_EQ(frames, 8);
    EXPECT_GT(sum, 0);
}

TEST(CaptureThreads, DestructorStopsARunningCapture) {
    tamblor::test::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        ofxZVKinectV2 kinect(DEPTH_DATA | IR_DATA | COLOR_DATA);
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (!kinect.newFrameAvailable && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(kinect.newFrameAvailable);
    }
}
