// The sensor rig of the tests and benchmarks: for as long as it lives, the default sensor
// is a simulated one whose clock the caller steps, one frame at a time; capture objects
// and pipelines set up meanwhile open it.
#pragma once

#include <chrono>
#include <cmath>
#include <thread>

#include "KinectTestSeam.h"
#include "SimulatedSensor.h"

namespace tamblor::test {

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

    // Renders the next frame and waits until the capture thread of `pipeline` (anything
    // that holds its capture object as `kinect`) has published it; returns its scene time
    // (NaN when it never arrived).
    template <class Pipeline>
    double nextFrame(Pipeline& pipeline) {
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

}  // namespace tamblor::test
