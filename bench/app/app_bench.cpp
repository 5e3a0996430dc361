// The whole application frame (update + draw + swap of one main-loop pass) in four
// configurations, the scene view's point cloud and the top view as the application
// draws them, and the resident memory after start-up and after 300 frames. Every timed
// piece is followed, untimed, by one calc of the application's own flow on the pair it
// holds, so that each run also gives its time per calc with the noise of that moment
// (counters calc_ms and per_calc). Run it pinned (taskset with LP_NUM_THREADS) for the
// figures on fewer cores; scripts/run-benches does both.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "AppRig.h"

using tamblor::bench::AppRig;
using tamblor::bench::Configuration;
using tamblor::bench::residentMiB;

namespace {

AppRig* rig = nullptr;
double startupMiB = 0;   // right after ofRunApp, before the first frame

// Runs `work` (milliseconds of one timed piece) once per iteration under `c`, each time
// followed by one calc.
void besideCalc(benchmark::State& state, Configuration c, const std::function<double()>& work) {
    if (!rig->configure(c)) {
        state.SkipWithError("the sensor delivered no frame");
        return;
    }
    double workMs = 0, calcMs = 0;
    for (auto _ : state) {
        const double ms = work();
        if (std::isnan(ms)) {
            state.SkipWithError("the sensor delivered no frame or the loop ended");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        workMs += ms;
        calcMs += rig->calc();
    }
    const double n = double(state.iterations());
    state.counters["calc_ms"] = calcMs / n;
    state.counters["per_calc"] = workMs / calcMs;
    state.counters["per_second"] = 1000.0 * n / workMs;
}

// ofApp::drawScene's point cloud: its frame buffer (the driver's largest sample count)
// and camera, without the axes and the box.
double drawPointCloud() {
    ofApp& a = rig->app();
    const auto start = std::chrono::steady_clock::now();
    a.sceneFbo.begin(false);
    ofClear(0, 0, 0, 1);
    a.cam.begin();
    glPointSize(2);
    for (Device& d : a.devices) d.pipeline->drawPointCloud();
    a.cam.end();
    a.sceneFbo.end();
    glFinish();
    return tamblor::bench::millisecondsSince(start);
}

// ofApp::drawTopView's draw into a frame buffer of "Orth. W" x "Orth. H", without its
// Spout send (spout_bench has that).
double drawTopView(ofFbo& fbo) {
    ofApp& a = rig->app();
    if (!fbo.isAllocated()) {
        ofFbo::Settings s;
        s.width = a.orthoWidth;
        s.height = a.orthoHeight;
        s.colorFormats = {GL_RGB8};
        fbo.allocate(s);
    }
    const auto start = std::chrono::steady_clock::now();
    const ofVec3f box = a.boxSize;
    a.orthoProjection.makeOrthoMatrix(-box.x / 2, box.x / 2, box.z / 2, -box.z / 2, 0, box.y);
    a.orthoView.makeLookAtViewMatrix(ofVec3f(0, box.y, 0), ofVec3f(0, 0, 0), ofVec3f(0, 0, -1));
    fbo.begin(false);
    ofClear(0, 0, 0, 1);
    glPointSize(float(a.topPointSize));
    ofLoadIdentityMatrix();
    ofSetMatrixMode(OF_MATRIX_PROJECTION);
    ofLoadMatrix(a.orthoProjection);
    ofSetMatrixMode(OF_MATRIX_MODELVIEW);
    ofLoadMatrix(a.orthoView);
    for (Device& d : a.devices) d.pipeline->drawPointCloud();
    fbo.end();
    glFinish();
    return tamblor::bench::millisecondsSince(start);
}

// 300 frames from start-up at the defaults, and the resident set after 30 of them (every
// object the defaults need exists), 150 and 300: a steady program grows in neither half.
void memory(benchmark::State& state) {
    double after30 = 0, after150 = 0, after300 = 0, total = 0;
    for (auto _ : state) {
        if (!rig->configure(Configuration::Defaults)) break;
        while (ofGetFrameNum() < 300) {
            const double ms = rig->frame();
            if (std::isnan(ms)) {
                state.SkipWithError("the sensor delivered no frame or the loop ended");
                return;
            }
            total += ms;
            if (ofGetFrameNum() == 30) after30 = residentMiB();
            if (ofGetFrameNum() == 150) after150 = residentMiB();
        }
        after300 = residentMiB();
        state.SetIterationTime(total / 1000.0);
    }
    state.counters["startup_MiB"] = startupMiB;
    state.counters["after_30_frames_MiB"] = after30;
    state.counters["after_150_frames_MiB"] = after150;
    state.counters["after_300_frames_MiB"] = after300;
}

void registerAll() {
    using tamblor::bench::configurationName;
    benchmark::RegisterBenchmark("app/memory", memory)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(
        benchmark::kMillisecond);
    for (Configuration c : {Configuration::Defaults, Configuration::SpoutTopViewGrpc, Configuration::VelocityArrow,
                            Configuration::ClipOff})
        benchmark::RegisterBenchmark((std::string("app/frame/") + configurationName(c)).c_str(),
                                     [c](benchmark::State& s) { besideCalc(s, c, [] { return rig->frame(); }); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    for (Configuration c : {Configuration::Defaults, Configuration::ClipOff})
        benchmark::RegisterBenchmark((std::string("app/draw_point_cloud/") + configurationName(c)).c_str(),
                                     [c](benchmark::State& s) {
                                         besideCalc(s, c, drawPointCloud);
                                         s.counters["samples"] = rig->app().sceneFbo.getNumSamples();
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("app/top_view/defaults", [](benchmark::State& s) {
        ofFbo fbo;
        besideCalc(s, Configuration::Defaults, [&fbo] { return drawTopView(fbo); });
    })->UseManualTime()->Unit(benchmark::kMillisecond);
}

// What the summary names the machine by.
void describeMachine() {
    const char* lp = std::getenv("LP_NUM_THREADS");
    benchmark::AddCustomContext("llvmpipe_threads", lp ? lp : "default");
    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    benchmark::AddCustomContext("cpus_allowed", std::to_string(allowed));
    benchmark::AddCustomContext("gl_renderer", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    benchmark::AddCustomContext("gl_version", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    AppRig theRig;
    if (!theRig.ok()) {
        std::fprintf(stderr, "app_bench: no 1792 x 848 window with OpenGL 4.3; nothing is measured\n");
        return 1;
    }
    rig = &theRig;
    startupMiB = residentMiB();
    describeMachine();
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig = nullptr;
    return 0;
}
