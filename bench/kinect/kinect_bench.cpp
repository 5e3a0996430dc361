// The simulated sensor and the capture object at 512 x 424: one frame of the scene
// (depth and infrared; colour), the two coordinate maps, one capture step with colour
// off and on, and the six uploads of one update.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchGL.h"
#include "KinectTestSeam.h"
#include "SimulatedSensor.h"
#include "ofxZVKinectV2.h"

using namespace kinectsim;

namespace {

constexpr int W = DEPTH_WIDTH, H = DEPTH_HEIGHT;

void BM_SceneDepthInfrared(benchmark::State& state) {
    const SimulatedScene scene;
    std::vector<uint16_t> depth(W * H), ir(W * H);
    int k = 0;
    for (auto _ : state) {
        scene.renderDepthInfrared(++k * SimulatedScene::FRAME_PERIOD, depth.data(), ir.data());
        benchmark::DoNotOptimize(depth.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneDepthInfrared)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneColor(benchmark::State& state) {
    const SimulatedScene scene;
    std::vector<uint8_t> rgba(size_t(COLOR_WIDTH) * COLOR_HEIGHT * 4);
    scene.renderColor(0.0, rgba.data());   // the static background is rendered once
    int k = 0;
    for (auto _ : state) {
        scene.renderColor(++k * SimulatedScene::FRAME_PERIOD, rgba.data());
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_SceneColor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both maps of one depth frame, as every capture step makes them.
void BM_CoordinateMaps(benchmark::State& state) {
    SimulatedSensor* sensor = SimulatedSensor::create();
    ICoordinateMapper* mapper = nullptr;
    sensor->get_CoordinateMapper(&mapper);
    const SceneFrame f = sensor->scene().frameAt(2.0);
    std::vector<ColorSpacePoint> toColor(size_t(W) * H);
    std::vector<DepthSpacePoint> toDepth(size_t(COLOR_WIDTH) * COLOR_HEIGHT);
    for (auto _ : state) {
        if (state.range(0) == 0)
            mapper->MapDepthFrameToColorSpace(W * H, f.depth.data(), W * H, toColor.data());
        else
            mapper->MapColorFrameToDepthSpace(W * H, f.depth.data(), COLOR_WIDTH * COLOR_HEIGHT,
                                              toDepth.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) == 0 ? "MapDepthFrameToColorSpace" : "MapColorFrameToDepthSpace");
    mapper->Release();
    sensor->Release();
}
BENCHMARK(BM_CoordinateMaps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A capture object on a manual-clock sensor, its thread stopped, so that the benchmark
// makes the steps itself.
struct StoppedCapture {
    explicit StoppedCapture(int dataType) {
        SensorOptions o;
        o.manualClock = true;
        sensor = SimulatedSensor::create(o);
        setDefaultSensor(sensor);
        kinect = std::make_unique<ofxZVKinectV2>(dataType);
        kinect->running = false;
        if (kinect->captureThread.joinable()) kinect->captureThread.join();
    }
    ~StoppedCapture() {
        kinect.reset();
        setDefaultSensor(nullptr);
        sensor->Release();
    }
    SimulatedSensor* sensor;
    std::unique_ptr<ofxZVKinectV2> kinect;
};

// One captureStep on a frame that is ready: copies, both maps, and with colour its copy
// and the registration. Rendering the frame is not counted.
void BM_CaptureStep(benchmark::State& state) {
    REQUIRE_BENCH_GL(state);
    const bool color = state.range(0) != 0;
    StoppedCapture c(DEPTH_DATA | IR_DATA | (color ? COLOR_DATA : 0));
    for (auto _ : state) {
        state.PauseTiming();
        c.sensor->step();
        state.ResumeTiming();
        c.kinect->captureStep();
    }
    state.SetLabel(color ? "colour on" : "colour off (dataType 3)");
    if (!c.kinect->newFrameAvailable) state.SkipWithError("no step published");
}
BENCHMARK(BM_CaptureStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One update that takes a new slot: the six uploads.
void BM_CaptureUpdate(benchmark::State& state) {
    REQUIRE_BENCH_GL(state);
    StoppedCapture c(DEPTH_DATA | IR_DATA);
    c.sensor->step();
    c.kinect->captureStep();
    for (auto _ : state) {
        c.kinect->newFrameAvailable = true;   // as if a new slot had been published
        c.kinect->update();
        tamblor::bench::glFinishAll();
    }
}
BENCHMARK(BM_CaptureUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_GL_MAIN();
