// What the pipeline's tests and benchmark share: a KinectOpticalFlow on a simulated
// sensor whose clock the caller steps, one frame at a time, and read-backs of its
// output images and payloads.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "KinectTestSeam.h"
#include "SimulatedSensor.h"
#include "kinectopticalflow.h"
#include "ofBufferObject.h"
#include "ofFbo.h"
#include "ofPixels.h"

namespace tamblor::test {

// The default sensor becomes a simulated one with a manual clock, for as long as the rig
// lives; pipelines set up meanwhile open it.
class SensorRig {
public:
    explicit SensorRig(double startTime = 0.0) {
        kinectsim::SensorOptions options;
        options.manualClock = true;
        options.startTime = startTime;
        sensor_ = kinectsim::SimulatedSensor::create(options);
        kinectsim::setDefaultSensor(sensor_);
    }
    ~SensorRig() { sensor_->Release(); }
    SensorRig(const SensorRig&) = delete;
    SensorRig& operator=(const SensorRig&) = delete;

    kinectsim::SimulatedSensor& sensor() { return *sensor_; }

    // Renders the next frame and waits until the pipeline's capture thread has published
    // it; returns its scene time (NaN when it never arrived).
    double nextFrame(KinectOpticalFlow& pipeline) {
        const double t = sensor_->step();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pipeline.kinect->newFrameAvailable) {
            if (std::chrono::steady_clock::now() > deadline) return std::nan("");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return t;
    }

private:
    kinectsim::ScopedSeam seam_;
    kinectsim::SimulatedSensor* sensor_ = nullptr;
};

// The whole payload of a compressor (empty before the first one, and when it cannot be
// mapped).
inline std::vector<uint8_t> payload(TextureCompressorGPU& compressor) {
    std::vector<uint8_t> bytes;
    compressor.getBuffer().readToBytes(bytes);
    return bytes;
}

// RGBA floats of a frame buffer's colour texture or of a texture.
inline ofFloatPixels readFloats(const ofTexture& tex) {
    ofFloatPixels pix;
    tex.readToPixels(pix);
    return pix;
}

}  // namespace tamblor::test
