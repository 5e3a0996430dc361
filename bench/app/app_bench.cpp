// The whole application frame (update + draw + swap of one main-loop pass) in four
// configurations, the scene view (app/draw_point_cloud) and the top view as the
// application draws them, and the resident memory after start-up and after 300 frames.
// Every timed piece is followed, untimed, by one calc of the application's own flow on
// the pair it holds, so that each run also gives its time per calc with the noise of that
// moment (counters calc_ms and per_calc). Run it pinned (taskset with LP_NUM_THREADS) for
// the figures on fewer cores; scripts/run-benches does both.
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

// The scene view as ofApp::drawScene renders it: the axes, the box and the point clouds
// into its frame buffer (the driver's largest sample count) under its camera.
double drawScene() {
    const auto start = std::chrono::steady_clock::now();
    rig->app().drawScene();
    glFinish();
    return tamblor::bench::millisecondsSince(start);
}

// The top view as ofApp::drawTopView renders it: the point clouds into its frame buffer of
// "Orth. W" x "Orth. H" under the orthographic top view, and its Spout send.
double drawTopView() {
    const auto start = std::chrono::steady_clock::now();
    rig->app().drawTopView();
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
                                         besideCalc(s, c, drawScene);
                                         s.counters["samples"] = rig->app().sceneFbo.getNumSamples();
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("app/top_view/defaults", [](benchmark::State& s) {
        besideCalc(s, Configuration::Defaults, drawTopView);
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
