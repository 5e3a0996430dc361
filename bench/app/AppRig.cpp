#include "AppRig.h"

#include <chrono>
#include <cmath>
#include <fstream>

#include "ofAppRunner.h"
#include "ofEvents.h"

namespace tamblor::bench {

namespace {
// Frames run after a change of switches before anything is timed: the first creates
// the senders and the client, the second clips with the new switch, the third finds
// the client's channel connected.
constexpr int SETTLE_FRAMES = 3;
}  // namespace

const char* configurationName(Configuration c) {
    switch (c) {
        case Configuration::Defaults: return "defaults";
        case Configuration::SpoutTopViewGrpc: return "spout_topview_grpc";
        case Configuration::VelocityArrow: return "velocity_arrow";
        case Configuration::ClipOff: return "clip_off";
    }
    return "?";
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

AppRig::AppRig() : sensor_(40 * kinectsim::SimulatedScene::FRAME_PERIOD) {
    // As main() makes it: 1792 x 848, OpenGL 4.3, every other field at its default.
    ofGLFWWindowSettings settings;
    settings.width = 1792;
    settings.height = 848;
    settings.setGLVersion(4, 3);
    window_ = ofCreateWindow(settings);
    if (!window_) return;
    app_ = std::make_shared<ofApp>();
    ofRunApp(window_, app_);
    app_->port = std::to_string(service_.port());
    // After the application's draw, which follows its update's ofSetFrameRate.
    liftToken_ = ofEvents().draw.add([](ofEventArgs&) { ofSetFrameRate(0); }, OF_EVENT_ORDER_AFTER_APP);
}

AppRig::~AppRig() {
    if (!app_) return;
    ofEvents().draw.remove(liftToken_);
    ofExit();
    ofRunMainLoopOnce();   // ends the loop before any update: the framework lets go
    app_.reset();          // as main() does, while the window and its context live
}

bool AppRig::configure(Configuration c) {
    if (configured_ && c == current_) return true;
    ofApp& a = *app_;
    const bool outputs = c == Configuration::SpoutTopViewGrpc;
    a.useSpout = outputs;
    a.topView = outputs;
    a.useGrpc = outputs;
    a.clip = c != Configuration::ClipOff;
    pipeline().showVelocityArrow = c == Configuration::VelocityArrow;
    configured_ = true;
    current_ = c;
    for (int i = 0; i < SETTLE_FRAMES; ++i)
        if (std::isnan(frame())) return false;
    return true;
}

double AppRig::frame() {
    if (std::isnan(sensor_.nextFrame(pipeline()))) return std::nan("");
    const auto start = std::chrono::steady_clock::now();
    const bool running = ofRunMainLoopOnce();
    glFinish();
    const double ms = millisecondsSince(start);
    return running ? ms : std::nan("");
}

double AppRig::calc() {
    const auto start = std::chrono::steady_clock::now();
    pipeline().opticalFlow.calc();
    glFinish();
    return millisecondsSince(start);
}

}  // namespace tamblor::bench
