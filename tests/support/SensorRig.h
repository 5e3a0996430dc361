// The sensor rig of the tests and benchmarks: for as long as it lives, the default sensor
// is a simulated one whose clock the caller steps, one frame at a time; capture objects
// and pipelines set up meanwhile open it.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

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

    // Two frames `gap` periods apart, the first at scene time t0, each followed by `update`
    // (the pipeline's or the application's), so that the flow and the 3-D images describe
    // that pair; returns the later frame's time (NaN when a frame never arrived).
    template <class Pipeline, class Update>
    double pairAt(Pipeline& pipeline, double t0, int gap, Update update) {
        sensor_->setClock(t0);
        if (std::isnan(nextFrame(pipeline))) return std::nan("");
        update();
        sensor_->setClock(t0 + gap * kinectsim::SimulatedScene::FRAME_PERIOD);
        const double t = nextFrame(pipeline);
        update();
        return t;
    }

private:
    kinectsim::ScopedSeam seam_;
    kinectsim::SimulatedSensor* sensor_ = nullptr;
};

// The scene moments a case samples: its own, or, with TAMBLOR_SCENE_MOMENTS=n in the
// environment, n moments 0.317 s apart, which meet the scene's motions at many phases: to
// measure over many frames the figures that the documentation quotes.
inline std::vector<double> sceneMoments(std::vector<double> own) {
    const char* n = std::getenv("TAMBLOR_SCENE_MOMENTS");
    if (!n || std::atoi(n) <= 0) return own;
    std::vector<double> spread;
    for (int k = 0; k < std::atoi(n); ++k) spread.push_back(0.317 * k);
    return spread;
}

}  // namespace tamblor::test
