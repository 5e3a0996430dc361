// The per-sensor pipeline at the sensor's size (512 x 424) on the simulated sensor: one
// whole update and the flow on successive frames of the scene, each other step alone,
// the median per window size beside its plain form (window size taken at run time), and
// drawPointCloud into a 4x multisampled 1024 x 848 frame buffer under the scene view's
// camera.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "BenchGL.h"
#include "PlainShaders.h"
#include "SensorRig.h"
#include "factories.h"
#include "kinectopticalflow.h"
#include "ofEasyCam.h"
#include "ofFbo.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"

using tamblor::bench::glFinishAll;
using tamblor::test::SensorRig;

namespace {

// One pipeline on the simulated sensor, a few frames in, shared by every benchmark.
struct Bench {
    SensorRig rig{40 * kinectsim::SimulatedScene::FRAME_PERIOD};
    std::shared_ptr<KinectOpticalFlow> pipeline = makePipeline();
    ofShader plainMedian;

    Bench() {
        pipeline->setup();
        for (int i = 0; i < 3; ++i) frame();
        tamblor::test::loadPlainMedianShader(plainMedian);
    }
    bool frame() {
        if (std::isnan(rig.nextFrame(*pipeline))) return false;
        pipeline->update(false);
        return true;
    }
};

Bench& bench() {
    static std::unique_ptr<Bench> b;
    if (!b) b = std::make_unique<Bench>();
    return *b;
}

// Runs `step` once per iteration and waits for the GPU after it.
template <class Step>
void timeStep(benchmark::State& state, Step step) {
    REQUIRE_BENCH_GL(state);
    Bench& b = bench();
    for (auto _ : state) {
        step(b);
        glFinishAll();
    }
}

// Runs `step` once per iteration on a new sensor frame. Rendering the frame, the capture
// thread's hand-over and `before` are not timed.
template <class Before, class Step>
void timeOnNewFrame(benchmark::State& state, Before before, Step step) {
    REQUIRE_BENCH_GL(state);
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        if (std::isnan(b.rig.nextFrame(*b.pipeline))) {
            state.SkipWithError("the sensor delivered no frame");
            return;
        }
        before(b);
        glFinishAll();
        state.ResumeTiming();
        step(b);
        glFinishAll();
    }
}
void nothing(Bench&) {}
// The capture object's update: the newest frame into its textures, as update starts
// (kinect_bench times it alone).
void takeFrame(Bench& b) { b.pipeline->kinect->update(); }

void BM_Update(benchmark::State& s) {
    timeOnNewFrame(s, nothing, [](Bench& b) { b.pipeline->update(false); });
}
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->UseRealTime();

// The flow as update runs it: the new infrared frame against the previous one. (The
// same input twice would give a still flow, which the optimised program ends early.)
void BM_OpticalFlow(benchmark::State& s) {
    timeOnNewFrame(s, takeFrame, [](Bench& b) { b.pipeline->opticalFlow.update(b.pipeline->kinect->texIR); });
}
void BM_LoadDepth(benchmark::State& s) { timeStep(s, [](Bench& b) { b.pipeline->loadDepth(); }); }
void BM_DepthSplit(benchmark::State& s) { timeStep(s, [](Bench& b) { b.pipeline->splitDepth(); }); }
void BM_DepthCompress(benchmark::State& s) {
    timeStep(s, [](Bench& b) { b.pipeline->depthCompressor.compress(b.pipeline->highLowTex); });
}
void BM_FlowReadBack(benchmark::State& s) { timeStep(s, [](Bench& b) { b.pipeline->readBackFlow(); }); }
void BM_FlowPacking(benchmark::State& s) {
    timeStep(s, [](Bench& b) { packFlow(b.pipeline->flowPixels, b.pipeline->flowRG8); });
}
void BM_FlowUploadCompress(benchmark::State& s) {
    timeStep(s, [](Bench& b) {
        b.pipeline->uploadFlowBytes();
        b.pipeline->flowCompressor.compress(b.pipeline->flowRG8Tex);
    });
}
void BM_PosVel3d(benchmark::State& s) { timeStep(s, [](Bench& b) { b.pipeline->computePosVel3d(); }); }
void BM_OutputCopies(benchmark::State& s) { timeStep(s, [](Bench& b) { b.pipeline->copyOutputs(); }); }
void BM_PointLists(benchmark::State& s) { timeStep(s, [](Bench& b) { b.pipeline->listPoints(); }); }
BENCHMARK(BM_OpticalFlow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadDepth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DepthSplit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DepthCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlowReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlowPacking)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlowUploadCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosVel3d)->Unit(benchmark::kMillisecond)->UseRealTime();

// The median as the update runs it, per window size.
void BM_Median(benchmark::State& state) {
    bench().pipeline->medianSize = int(state.range(0));
    timeStep(state, [](Bench& b) { b.pipeline->filterMedian(); });
    bench().pipeline->medianSize = 3;
}
BENCHMARK(BM_Median)->DenseRange(1, 9, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain form on the same images and bindings.
void BM_MedianPlain(benchmark::State& state) {
    const int n = int(state.range(0));
    timeStep(state, [n](Bench& b) {
        KinectOpticalFlow& p = *b.pipeline;
        b.plainMedian.begin();
        b.plainMedian.setUniform1i("win_size", n);
        p.vel3dTex.bindAsImage(0, GL_READ_ONLY);
        p.vel3dMedianTex.bindAsImage(1, GL_WRITE_ONLY);
        p.pos3dTex.bindAsImage(2, GL_READ_ONLY);
        p.pos3dMedianTex.bindAsImage(3, GL_WRITE_ONLY);
        b.plainMedian.dispatchCompute(16, 14, 1);
        b.plainMedian.end();
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    });
}
BENCHMARK(BM_MedianPlain)->DenseRange(1, 9, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutputCopies)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PointLists)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene view's point cloud: 4x multisampled 1024 x 848, 60 degrees, 6 m away.
void BM_DrawPointCloud(benchmark::State& state) {
    REQUIRE_BENCH_GL(state);
    Bench& b = bench();
    ofFbo::Settings s;
    s.width = 1024;
    s.height = 848;
    s.useDepth = true;
    s.colorFormats = {GL_RGB8};
    s.numSamples = std::min(4, int(ofGetGLLimits().maxSamples));
    ofFbo fbo;
    fbo.allocate(s);
    ofEasyCam cam;
    cam.setupPerspective(true, 60, 0.1f, 1000);
    cam.setDistance(6);
    for (auto _ : state) {
        fbo.begin(false);
        ofClear(0, 0, 0, 255);
        cam.begin();
        glPointSize(2);
        b.pipeline->drawPointCloud();
        cam.end();
        fbo.end();
        glFinishAll();
    }
    state.counters["samples"] = s.numSamples;
}
BENCHMARK(BM_DrawPointCloud)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_GL_MAIN();
