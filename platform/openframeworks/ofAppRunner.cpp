#include "ofAppRunner.h"

#include <chrono>
#include <thread>
#include <vector>

#include "ofDisplayLoss.h"
#include "ofExitSignals.h"
#include "ofGraphics.h"
#include "ofLog.h"

namespace {

using Clock = std::chrono::steady_clock;

struct MainLoop {
    std::shared_ptr<ofAppBaseWindow> window;
    std::shared_ptr<ofBaseApp> app;
    bool running = false;
    bool exitRequested = false;
    bool escapeQuits = true;
    int status = 0;   // what ofRunMainLoop returns

    int targetFps = 60;
    Clock::time_point frameStart = Clock::now();
    Clock::time_point lastSwap{};
    float fps = 0;
    uint64_t frameNum = 0;

    // Tokens of the listeners bound to the application, removed when the loop ends.
    std::vector<std::function<void()>> unbind;
};

// The one main loop of the program and what it runs.
MainLoop& mainLoop() {
    static MainLoop loop;
    return loop;
}

template <class T, class F>
void bind(ofEvent<T>& event, F fn, int priority) {
    size_t token = event.add(std::function<void(T&)>(fn), priority);
    mainLoop().unbind.push_back([&event, token] { event.remove(token); });
}

void endLoop() {
    MainLoop& l = mainLoop();
    for (auto& u : l.unbind) u();
    l.unbind.clear();
    l.running = false;
    ofExitSignals::giveBack();
    // The framework lets go of its references; main holds its own.
    l.app.reset();
    l.window.reset();
}

void waitForFrame() {
    MainLoop& l = mainLoop();
    if (l.targetFps <= 0) return;
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / l.targetFps));
    auto deadline = l.frameStart + period;
    auto now = Clock::now();
    if (deadline > now) std::this_thread::sleep_until(deadline);
    // A late frame starts the next period now rather than catching up.
    l.frameStart = deadline > now ? deadline : now;
}

void measureFrame() {
    MainLoop& l = mainLoop();
    auto now = Clock::now();
    if (l.lastSwap != Clock::time_point{}) {
        double dt = std::chrono::duration<double>(now - l.lastSwap).count();
        if (dt > 0) {
            float instant = float(1.0 / dt);
            l.fps = l.fps == 0 ? instant : 0.9f * l.fps + 0.1f * instant;
        }
    }
    l.lastSwap = now;
}

// A lost display ends the loop wherever in the pass the loss was found: nothing after
// that point can reach the window. The window is forgotten, as one the window system
// destroyed, and the loop says so in its status.
bool endedByLostDisplay() {
    MainLoop& l = mainLoop();
    if (!l.window || !l.window->displayLost()) return false;
    l.window->destroy();
    l.status = ofDisplayLoss::exitStatus;
    endLoop();
    return true;
}

// Escape (the window's close flag), ofExit or one of the exit signals.
bool loopShouldEnd() {
    MainLoop& l = mainLoop();
    return l.window->getWindowShouldClose() || l.exitRequested || ofExitSignals::received() != 0;
}

}  // namespace

std::shared_ptr<ofAppBaseWindow> ofCreateWindow(const ofGLFWWindowSettings& settings) {
    // From the program's first call into the framework, so that a signal while the window
    // and the application are being made ends the program at the loop's first pass too.
    ofExitSignals::take();
    auto window = std::make_shared<ofAppGLFWWindow>();
    if (!window->setup(settings)) {
        ofExitSignals::giveBack();
        ofLogFatalError("ofAppRunner") << "the window could not be created";
        return nullptr;
    }
    mainLoop().window = window;
    return window;
}

void ofRunApp(std::shared_ptr<ofAppBaseWindow> window, std::shared_ptr<ofBaseApp> app) {
    MainLoop& l = mainLoop();
    l.window = window;
    l.app = app;
    l.running = window && app;
    l.exitRequested = false;
    l.status = 0;
    if (!l.running) return;
    // Taken already when the window came from ofCreateWindow; a signal since is kept.
    ofExitSignals::take();
    ofBaseApp* a = app.get();
    ofCoreEvents& e = ofEvents();
    bind(e.update, [a](ofEventArgs& args) { a->update(args); }, OF_EVENT_ORDER_APP);
    bind(e.draw, [a](ofEventArgs& args) { a->draw(args); }, OF_EVENT_ORDER_APP);
    bind(e.exit, [a](ofEventArgs& args) { a->exit(args); }, OF_EVENT_ORDER_APP);
    bind(e.keyPressed, [a](ofKeyEventArgs& args) { a->keyPressed(args); }, OF_EVENT_ORDER_APP);
    bind(e.keyReleased, [a](ofKeyEventArgs& args) { a->keyReleased(args); }, OF_EVENT_ORDER_APP);
    bind(e.mouseMoved, [a](ofMouseEventArgs& args) { a->mouseMoved(args); }, OF_EVENT_ORDER_APP);
    bind(e.mouseDragged, [a](ofMouseEventArgs& args) { a->mouseDragged(args); }, OF_EVENT_ORDER_APP);
    bind(e.mousePressed, [a](ofMouseEventArgs& args) { a->mousePressed(args); }, OF_EVENT_ORDER_APP);
    bind(e.mouseReleased, [a](ofMouseEventArgs& args) { a->mouseReleased(args); }, OF_EVENT_ORDER_APP);
    bind(e.mouseScrolled, [a](ofMouseEventArgs& args) { a->mouseScrolled(args); }, OF_EVENT_ORDER_APP);
    bind(e.mouseEntered, [a](ofMouseEventArgs& args) { a->mouseEntered(args); }, OF_EVENT_ORDER_APP);
    bind(e.mouseExited, [a](ofMouseEventArgs& args) { a->mouseExited(args); }, OF_EVENT_ORDER_APP);
    bind(e.windowResized, [a](ofResizeEventArgs& args) { a->windowResized(args); }, OF_EVENT_ORDER_APP);
    // The framework's own Escape handler runs after the application's keyPressed.
    bind(e.keyPressed,
         [](ofKeyEventArgs& args) {
             MainLoop& l = mainLoop();
             if (args.key == OF_KEY_ESC && l.escapeQuits && l.window) l.window->setWindowShouldClose();
         },
         OF_EVENT_ORDER_AFTER_APP + 100);

    ofRendererDetail::setupForWindow(window->getWidth(), window->getHeight());
    mainLoop().frameStart = Clock::now();
    ofEventArgs args;
    e.setup.notify(args);
    a->setup();
}

bool ofRunMainLoopOnce() {
    MainLoop& l = mainLoop();
    if (!l.running) return false;
    if (!l.window || !l.window->isAlive()) {
        endLoop();
        return false;
    }
    if (endedByLostDisplay()) return false;
    // A window closed by the window system is destroyed at the start of the next pass.
    if (l.window->closedByWindowSystem()) {
        l.window->destroy();
        endLoop();
        return false;
    }
    if (loopShouldEnd()) {
        endLoop();
        return false;
    }
    l.window->makeCurrent();
    ofEventArgs args;
    ofEvents().update.notify(args);
    if (endedByLostDisplay()) return false;
    ofRendererDetail::setupForWindow(l.window->getWidth(), l.window->getHeight());
    ofEvents().draw.notify(args);
    if (endedByLostDisplay()) return false;
    waitForFrame();
    l.window->swapBuffers();
    measureFrame();
    ++l.frameNum;
    l.window->pollEvents();
    if (endedByLostDisplay()) return false;
    // Escape or a signal ends the loop with the window still alive.
    if (l.window && loopShouldEnd()) {
        endLoop();
        return false;
    }
    return true;
}

int ofRunMainLoop() {
    while (ofRunMainLoopOnce()) {
    }
    return mainLoop().status;
}

void ofExit(int) { mainLoop().exitRequested = true; }

std::shared_ptr<ofAppBaseWindow> ofGetCurrentWindow() { return mainLoop().window; }
ofAppGLFWWindow* ofGetGLFWWindow() { return dynamic_cast<ofAppGLFWWindow*>(mainLoop().window.get()); }
std::shared_ptr<ofBaseApp> ofGetAppPtr() { return mainLoop().app; }

void ofSetFrameRate(int fps) {
    mainLoop().targetFps = fps;
    mainLoop().frameStart = Clock::now();
}
float ofGetFrameRate() { return mainLoop().fps; }
float ofGetTargetFrameRate() { return float(mainLoop().targetFps); }
uint64_t ofGetFrameNum() { return mainLoop().frameNum; }
void ofSetWindowTitle(const std::string& title) {
    if (mainLoop().window) mainLoop().window->setWindowTitle(title);
}
void ofSetVerticalSync(bool on) {
    if (mainLoop().window) mainLoop().window->setVerticalSync(on);
}
int ofGetWidth() { return mainLoop().window ? mainLoop().window->getWidth() : 0; }
int ofGetHeight() { return mainLoop().window ? mainLoop().window->getHeight() : 0; }
void ofSetEscapeQuitsApp(bool quits) { mainLoop().escapeQuits = quits; }
