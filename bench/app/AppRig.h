// The whole application as the program runs it, for the frame benchmarks: the real
// 1792 x 848 window from ofCreateWindow, one ofApp through ofRunApp and one
// ofRunMainLoopOnce per frame, in a data folder of its own (every setting at its
// default), on the simulated sensor with a manual clock and with a Resource service on
// loopback in this process for "Grpc". The frame-rate limit is lifted without touching
// the framework: a draw listener after the application's sets the target to 0 ("no
// limit") once the application has set it, so the pass's wait returns at once.
// Rendering the sensor's frame and the capture thread's hand-over are not timed: a real
// sensor does that work outside the program.
#pragma once

#include <memory>
#include <string>

#include "GLTestEnvironment.h"
#include "SensorRig.h"
#include "ofApp.h"
#include "TransmitTestServer.h"

namespace tamblor::bench {

// The switches each frame benchmark runs with; every other setting keeps its default.
enum class Configuration { Defaults, SpoutTopViewGrpc, VelocityArrow, ClipOff };
const char* configurationName(Configuration c);   // as in the benchmarks' names

class AppRig {
public:
    AppRig();    // opens the window and sets the application up; see ok()
    ~AppRig();   // ends the loop and destroys the application while the window lives
    AppRig(const AppRig&) = delete;
    AppRig& operator=(const AppRig&) = delete;

    bool ok() const { return app_ != nullptr; }   // false without a display or GL 4.3
    ofApp& app() { return *app_; }
    KinectOpticalFlow& pipeline() { return *app_->devices[0].pipeline; }

    // Sets the switches of `c` through the application's parameters and, when they
    // changed, runs a few frames so that every object they create exists and the clip
    // switch (copied into the sensor after its update) has taken effect.
    bool configure(Configuration c);
    // One pass of the main loop on a new sensor frame, in milliseconds (the pass ends
    // with glFinish). NaN when the sensor delivered no frame or the loop has ended.
    double frame();
    // One calc of the application's own optical flow on the pair it holds, in ms.
    double calc();

private:
    std::shared_ptr<ofAppBaseWindow> window_;
    tamblor::test::TempDataFolder data_;
    tamblor::test::SensorRig sensor_;
    transmittest::ResourceServer service_;
    std::shared_ptr<ofApp> app_;
    size_t liftToken_ = 0;
    bool configured_ = false;
    Configuration current_ = Configuration::Defaults;
};

// Milliseconds since `start` on the steady clock.
double millisecondsSince(std::chrono::steady_clock::time_point start);

// The process's resident set (VmRSS of /proc/self/status) in MiB; 0 when unreadable.
double residentMiB();

}  // namespace tamblor::bench
