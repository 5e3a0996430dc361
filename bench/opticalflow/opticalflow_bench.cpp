// The optical flow at the sensor's size (512 x 424, defaults: 5 levels, 5 iterations,
// half window 4) on two successive infrared frames of the simulated scene: every pass per
// level, the whole calc with the plain and the optimised flow program, and beside them
// OpenCV's DIS (ultrafast, fast, medium) and Farneback flow on the same frames. A summary
// after the runs gives the ratios and each method's average end-point error against the
// scene's true motion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video.hpp>

#include "BenchGL.h"
#include "OpticalFlowTestSupport.h"
#include "PlainShaders.h"
#include "SimulatedScene.h"
#include "ofxopticalflow.h"

using tamblor::test::CpuImage;
using tamblor::test::readBack;

namespace {

// Frames holds two successive infrared frames of the simulated scene and the scene's true motion
// per pixel. Flows and MovingFlows each hold an optimised and a plain flow object that have
// already been fed their pair, so the benchmarks time calc or single passes without uploading
// anything. All of them are function-local statics built on first use; registerGpu already calls
// flows(), so the GL context from openHiddenWindow must exist before registration. Runs store
// their end-point errors in errors(), RecordingReporter copies each run's real time into
// results(), and printSummary reads both once every run is done.
constexpr int W = 512, H = 424;

struct Frames {
    kinectsim::SimulatedScene scene;
    // Frames 40 and 41, one frame period apart: the pair the summary names.
    double t0 = 40 * kinectsim::SimulatedScene::FRAME_PERIOD;
    double t1 = t0 + kinectsim::SimulatedScene::FRAME_PERIOD;
    kinectsim::SceneFrame f0, f1;
    // The true motion per pixel, and whether there is one (something in range at t0).
    std::vector<float> dx, dy;
    // valid marks pixels for which motionAt reports a true motion. moving also needs that motion
    // to be longer than 0.25 px: (0.2, 0.1) has length 0.22 and is valid but not moving.
    std::vector<char> valid, moving;

    Frames() {
        f0 = scene.frameAt(t0);
        f1 = scene.frameAt(t1);
        dx.assign(W * H, 0.0f);
        dy.assign(W * H, 0.0f);
        valid.assign(W * H, 0);
        moving.assign(W * H, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int i = y * W + x;
                valid[i] = scene.motionAt(t0, t1, float(x), float(y), dx[i], dy[i]);
                moving[i] = valid[i] && std::hypot(dx[i], dy[i]) > 0.25f;
            }
    }
    // Average end-point error over the pixels with a true motion, and over the moving ones.
    std::pair<double, double> endPointError(const std::function<void(int, int, float&, float&)>& flowAt) const {
        double all = 0, mov = 0;
        long nAll = 0, nMov = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int i = y * W + x;
                if (!valid[i]) continue;
                float fx, fy;
                flowAt(x, y, fx, fy);
                const double e = std::hypot(fx - dx[i], fy - dy[i]);
                all += e;
                ++nAll;
                if (moving[i]) {
                    mov += e;
                    ++nMov;
                }
            }
        return {nAll ? all / nAll : 0.0, nMov ? mov / nMov : 0.0};
    }
};

// Built once and shared, so every method and the summary are measured against the same frames and
// the same true motion.
Frames& frames() {
    static Frames f;
    return f;
}

// Copies the 16-bit infrared into one-channel short pixels and allocates the texture from them.
ofTexture infraredTexture(const kinectsim::SceneFrame& frame) {
    ofShortPixels pix;
    pix.allocate(W, H, 1);
    std::copy(frame.infrared.begin(), frame.infrared.end(), pix.getData());
    ofTexture tex;
    tex.allocate(pix);
    return tex;
}

// 8-bit grey for OpenCV: both frames scaled by one common range.
std::pair<cv::Mat, cv::Mat> openCvFrames() {
    const Frames& f = frames();
    // These Mats wrap the frame's data without copying. The const_cast only satisfies the
    // constructor; convertTo below writes into new Mats.
    cv::Mat a(H, W, CV_16UC1, const_cast<uint16_t*>(f.f0.infrared.data()));
    cv::Mat b(H, W, CV_16UC1, const_cast<uint16_t*>(f.f1.infrared.data()));
    double lo0, hi0, lo1, hi1;
    cv::minMaxLoc(a, &lo0, &hi0);
    cv::minMaxLoc(b, &lo1, &hi1);
    // Both frames use one scale, so a pixel keeps its brightness across the pair. With lo = 100
    // and hi = 1120, the scale is 0.25 and the offset -25, mapping 100 to 0 and 1120 to 255.
    // max(1, ...) guards a flat pair.
    const double lo = std::min(lo0, lo1), hi = std::max(hi0, hi1);
    cv::Mat a8, b8;
    a.convertTo(a8, CV_8UC1, 255.0 / std::max(1.0, hi - lo), -lo * 255.0 / std::max(1.0, hi - lo));
    b.convertTo(b8, CV_8UC1, 255.0 / std::max(1.0, hi - lo), -lo * 255.0 / std::max(1.0, hi - lo));
    return {a8, b8};
}

// Two flow objects that hold the same pair, one with the plain flow program.
struct Flows {
    ofTexture tex0, tex1;
    ofxOpticalFlow fast, plain;
    Flows() {
        tex0 = infraredTexture(frames().f0);
        tex1 = infraredTexture(frames().f1);
        // Both objects load the same programs first; then only the plain one gets its flow program
        // replaced.
        fast.reloadShaders();
        plain.reloadShaders();
        tamblor::test::loadPlainFlowShader(plain.opticalFlowShader);
        for (ofxOpticalFlow* f : {&fast, &plain}) {
            // The first frame and then the second, so each object holds the successive pair that
            // calc works on.
            f->update(tex0);
            f->update(tex1);
        }
        // Keeps the uploads and set-up from spilling into the first timed iteration.
        tamblor::bench::glFinishAll();
    }
};

Flows& flows() {
    static Flows f;
    return f;
}

// The same pair of objects on a texture that moves everywhere by (1.3, -0.7): no still
// part ends its iterations early, the worst case for the optimised program.
struct MovingFlows {
    ofTexture tex0, tex1;
    ofxOpticalFlow fast, plain;
    MovingFlows() {
        tamblor::test::WavePattern pattern;
        tex0 = tamblor::test::greyTexture(pattern.image(W, H));
        // The same pattern shifted by (1.3, -0.7).
        tex1 = tamblor::test::greyTexture(pattern.image(W, H, 1.3f, -0.7f));
        fast.reloadShaders();
        plain.reloadShaders();
        tamblor::test::loadPlainFlowShader(plain.opticalFlowShader);
        for (ofxOpticalFlow* f : {&fast, &plain}) {
            f->update(tex0);
            f->update(tex1);
        }
        tamblor::bench::glFinishAll();
    }
};

MovingFlows& movingFlows() {
    static MovingFlows f;
    return f;
}

// Plain and optimised calc in turn, so that both see the same load of the machine:
// milliseconds per calc of each.
std::pair<double, double> alternate(benchmark::State& state, ofxOpticalFlow& plain, ofxOpticalFlow& fast) {
    double tp = 0, tf = 0;
    for (auto _ : state) {
        // Plain first, then optimised, in every iteration. Each is timed on its own, including the
        // wait for the GPU, while the framework's iteration time covers both.
        for (ofxOpticalFlow* f : {&plain, &fast}) {
            const auto start = std::chrono::steady_clock::now();
            f->calc();
            tamblor::bench::glFinishAll();
            (f == &plain ? tp : tf) += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = tp / n;
    state.counters["fast_ms"] = tf / n;
    // Above 1 means the optimised program is faster: plain 6 ms and optimised 4 ms give 1.5. A
    // zero optimised total gives 0.
    state.counters["ratio"] = tf > 0 ? tp / tf : 0.0;
    return {tp / n, tf / n};
}

// One pass of calc or buildPyramid, bound as the add-on binds it.
void runPass(ofxOpticalFlow& f, const std::string& kind, int k) {
    // Uses the cur and pre indices the object holds after its last update. gx and gy cover the
    // slice's flow size in groups of the object's workGroupSize. Level 0 is the one made from the
    // frame; each higher level is downsampled from the one below it.
    ofxOpticalFlow::Slice& s = *f.slices[k];
    const int cur = f.cur, pre = f.pre;
    const GLuint gx = ofGetComputeGroupCount(s.flow.getWidth(), f.workGroupSize);
    const GLuint gy = ofGetComputeGroupCount(s.flow.getHeight(), f.workGroupSize);
    if (kind == "gray") {
        f.grayShader.begin();
        f.fbos[cur].getTexture().bindAsImage(0, GL_READ_ONLY);
        s.gray[cur].bindAsImage(1, GL_WRITE_ONLY);
        f.grayShader.dispatchCompute(gx, gy, 1);
        f.grayShader.end();
    } else if (kind == "downsample") {
        f.downsampleShader.begin();
        // Reads level k - 1's grey image, which the updates in the constructors have already made.
        f.slices[k - 1]->gray[cur].bindAsImage(0, GL_READ_ONLY);
        s.gray[cur].bindAsImage(1, GL_WRITE_ONLY);
        f.downsampleShader.dispatchCompute(gx, gy, 1);
        f.downsampleShader.end();
    } else if (kind == "encode") {
        f.encodeShader.begin();
        s.gray[cur].bindAsImage(0, GL_READ_ONLY);
        s.encoded[cur].bindAsImage(1, GL_WRITE_ONLY);
        f.encodeShader.dispatchCompute(gx, gy, 1);
        f.encodeShader.end();
    } else if (kind == "IxIy") {
        f.IxIyShader.begin();
        s.encoded[pre].bindAsImage(0, GL_READ_ONLY);
        s.Ix.bindAsImage(1, GL_WRITE_ONLY);
        s.Iy.bindAsImage(2, GL_WRITE_ONLY);
        f.IxIyShader.dispatchCompute(gx, gy, 1);
        f.IxIyShader.end();
    } else {   // flow
        // The last slice has no coarser flow to start from, so binding 0 is left unbound and
        // has_vel is 0. Every other level reads level k + 1's flow as its start.
        const bool coarsest = k + 1 == int(f.slices.size());
        f.opticalFlowShader.begin();
        if (!coarsest) f.slices[k + 1]->flow.bindAsImage(0, GL_READ_ONLY);
        f.opticalFlowShader.setUniform1i("has_vel", coarsest ? 0 : 1);
        s.encoded[pre].bindAsImage(1, GL_READ_ONLY);
        s.encoded[cur].bindAsImage(2, GL_READ_ONLY);
        s.Ix.bindAsImage(3, GL_READ_ONLY);
        s.Iy.bindAsImage(4, GL_READ_ONLY);
        s.flow.bindAsImage(5, GL_WRITE_ONLY);
        f.opticalFlowShader.setUniform1i("nIterations", f.iterations);
        f.opticalFlowShader.setUniform1i("hw", f.halfWindow);
        f.opticalFlowShader.dispatchCompute(gx, gy, 1);
        f.opticalFlowShader.end();
    }
    // Makes the pass's image writes visible to the next dispatch or readback.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

std::map<std::string, double>& results() {   // real time per iteration, milliseconds
    static std::map<std::string, double> r;
    return r;
}
std::pair<double, double>& sideBySide() {   // plain, optimised: milliseconds per calc
    static std::pair<double, double> t{0, 0};
    return t;
}
std::pair<double, double>& sideBySideMoving() {
    static std::pair<double, double> t{0, 0};
    return t;
}
std::map<std::string, std::pair<double, double>>& errors() {   // end-point errors: all, moving
    static std::map<std::string, std::pair<double, double>> e;
    return e;
}

// With repetitions the median of them is kept.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Keeps single runs and median aggregates without errors, keyed by the registered name.
        // The map assignment overwrites, so the last matching entry for a name wins.
        for (const Run& r : runs)
            if ((r.run_type == Run::RT_Iteration || r.aggregate_name == "median") && !r.error_occurred)
                results()[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void registerGpu() {
    const char* kinds[] = {"gray", "downsample", "encode", "IxIy"};
    // Both objects are built with the same defaults, so the optimised one's level count also
    // serves the plain one.
    const int levels = int(flows().fast.slices.size());
    for (const char* kind : kinds)
        for (int k = 0; k < levels; ++k) {
            // The grey pass makes level 0 only; downsampling makes every other level.
            if ((std::string(kind) == "gray" && k != 0) || (std::string(kind) == "downsample" && k == 0)) continue;
            benchmark::RegisterBenchmark(("pass/" + std::string(kind) + "/" + std::to_string(k)).c_str(),
                                         [kind, k](benchmark::State& state) {
                                             for (auto _ : state) {
                                                 // The preparing passes do not depend on the flow
                                                 // program, so they run on the optimised object only.
                                                 runPass(flows().fast, kind, k);
                                                 tamblor::bench::glFinishAll();
                                             }
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    // Coarsest level first, since each finer flow pass reads level k + 1's flow. Each rerun reads
    // whatever last wrote that level.
    for (const char* form : {"fast", "plain"})
        for (int k = levels - 1; k >= 0; --k)
            benchmark::RegisterBenchmark(("pass/flow_" + std::string(form) + "/" + std::to_string(k)).c_str(),
                                         [form, k](benchmark::State& state) {
                                             ofxOpticalFlow& f = std::string(form) == "fast" ? flows().fast : flows().plain;
                                             for (auto _ : state) {
                                                 runPass(f, "flow", k);
                                                 tamblor::bench::glFinishAll();
                                             }
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    for (const char* form : {"plain", "fast"}) {
        const std::string name = "calc/" + std::string(form);
        benchmark::RegisterBenchmark(name.c_str(), [form, name](benchmark::State& state) {
            ofxOpticalFlow& f = std::string(form) == "fast" ? flows().fast : flows().plain;
            for (auto _ : state) {
                f.calc();
                tamblor::bench::glFinishAll();
            }
            // Reads back the flow of the last calc after the loop, so the error check is not
            // timed.
            const CpuImage flow = readBack(f.getFlowTexture());
            const auto e = frames().endPointError([&](int x, int y, float& fx, float& fy) {
                fx = flow.at(x, y, 0);
                fy = flow.at(x, y, 1);
            });
            errors()[name] = e;
            state.counters["EPE"] = e.first;
            state.counters["EPE_moving"] = e.second;
        })->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("calc/side_by_side", [](benchmark::State& state) {
        sideBySide() = alternate(state, flows().plain, flows().fast);
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("calc/side_by_side_all_moving", [](benchmark::State& state) {
        sideBySideMoving() = alternate(state, movingFlows().plain, movingFlows().fast);
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

void registerPeers() {
    struct Dis {
        const char* name;
        int preset;
    } presets[] = {{"ultrafast", cv::DISOpticalFlow::PRESET_ULTRAFAST},
                   {"fast", cv::DISOpticalFlow::PRESET_FAST},
                   {"medium", cv::DISOpticalFlow::PRESET_MEDIUM}};
    auto record = [](benchmark::State& state, const std::string& name, const cv::Mat& flow) {
        const auto e = frames().endPointError([&](int x, int y, float& fx, float& fy) {
            const cv::Vec2f v = flow.at<cv::Vec2f>(y, x);
            fx = v[0];
            fy = v[1];
        });
        errors()[name] = e;
        state.counters["EPE"] = e.first;
        state.counters["EPE_moving"] = e.second;
    };
    for (const Dis& d : presets) {
        const int preset = d.preset;
        const std::string name = "peer/DIS_" + std::string(d.name);
        benchmark::RegisterBenchmark(name.c_str(), [preset, record, name](benchmark::State& state) {
            // One lambda expression, so the three DIS runs share this converted pair, made on the
            // first of them.
            static const auto images = openCvFrames();
            cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(preset);
            cv::Mat flow;
            // flow is reused across iterations and holds the last result as two floats per pixel.
            for (auto _ : state) dis->calc(images.first, images.second, flow);
            record(state, name, flow);
        })->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("peer/Farneback", [record](benchmark::State& state) {
        static const auto images = openCvFrames();
        cv::Mat flow;
        // Pyramid scale 0.5, 3 levels, window 15, 3 iterations, polynomial neighbourhood 5 with
        // sigma 1.2, no flags.
        for (auto _ : state) cv::calcOpticalFlowFarneback(images.first, images.second, flow, 0.5, 3, 15, 3, 5, 1.2, 0);
        record(state, "peer/Farneback", flow);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
}

void printSummary() {
    auto& r = results();
    // Missing runs (filtered out, skipped or failed) read as 0, and every printed line checks for
    // a positive time, so they drop out.
    auto get = [&](const std::string& name) { return r.count(name) ? r[name] : 0.0; };
    std::printf("\nOptical flow at %d x %d, infrared of the simulated scene (frames 40 and 41)\n", W, H);
    std::printf("llvmpipe threads: %s; OpenCV threads: %d; hardware threads: %u\n",
                getenv("LP_NUM_THREADS") ? getenv("LP_NUM_THREADS") : "default (all cores)", cv::getNumThreads(),
                std::thread::hardware_concurrency());
    const double plain = get("calc/plain"), fast = get("calc/fast");
    if (plain > 0 && fast > 0)
        std::printf("whole calc, one after the other: plain %.2f ms, optimised %.2f ms, plain / optimised = %.2f\n",
                    plain, fast, plain / fast);
    if (sideBySide().second > 0)
        std::printf("whole calc, alternating in one run: plain %.2f ms, optimised %.2f ms, plain / optimised = %.2f\n",
                    sideBySide().first, sideBySide().second, sideBySide().first / sideBySide().second);
    if (sideBySideMoving().second > 0)
        std::printf("whole calc, alternating, a texture moving everywhere: plain %.2f ms, optimised %.2f ms, "
                    "plain / optimised = %.2f\n",
                    sideBySideMoving().first, sideBySideMoving().second,
                    sideBySideMoving().first / sideBySideMoving().second);
    double flowPlain = 0, flowFast = 0, others = 0;
    // Per-level flow passes are summed separately for each program. "others" adds up the grey,
    // downsample, encode and IxIy passes of all levels: the work of preparing one input.
    for (auto& [name, t] : r) {
        if (name.rfind("pass/flow_plain/", 0) == 0) flowPlain += t;
        else if (name.rfind("pass/flow_fast/", 0) == 0) flowFast += t;
        else if (name.rfind("pass/", 0) == 0) others += t;
    }
    if (flowPlain > 0 && flowFast > 0)
        std::printf("flow passes: plain %.2f ms, optimised %.2f ms (ratio %.2f); other passes of one input %.2f ms\n",
                    flowPlain, flowFast, flowPlain / flowFast, others);
    // operator[] yields zeros if calc/fast did not run, and the moving/ours column then prints 0.
    const auto ours = errors()["calc/fast"];
    std::printf("%-20s %10s %10s %10s %12s %12s\n", "method", "time ms", "time/ours", "EPE px", "EPE moving", "moving/ours");
    auto row = [&](const std::string& label, const std::string& name) {
        const double t = get(name);
        if (t <= 0) return;
        const auto e = errors()[name];
        // Time relative to the optimised calc: 12 ms against 4 ms prints 3.00.
        std::printf("%-20s %10.2f %10.2f %10.3f %12.3f %12.2f\n", label.c_str(), t, fast > 0 ? t / fast : 0.0, e.first,
                    e.second, ours.second > 0 ? e.second / ours.second : 0.0);
    };
    row("ours, optimised", "calc/fast");
    row("ours, plain", "calc/plain");
    row("DIS ultrafast", "peer/DIS_ultrafast");
    row("DIS fast", "peer/DIS_fast");
    row("DIS medium", "peer/DIS_medium");
    row("Farneback", "peer/Farneback");
}

}  // namespace

int main(int argc, char** argv) {
    tamblor::bench::openHiddenWindow();
    benchmark::Initialize(&argc, argv);
    // Without a context even flows() could not be built, so only the OpenCV runs are registered.
    if (tamblor::bench::hasContext()) registerGpu();
    else std::fprintf(stderr, "no OpenGL 4.3 context: the GPU benchmarks are skipped\n");
    registerPeers();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // After all runs, because results() is filled by the reporter as the runs are reported.
    printSummary();
    benchmark::Shutdown();
    return 0;
}
