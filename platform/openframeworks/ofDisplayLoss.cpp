#include "ofDisplayLoss.h"

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "ofLog.h"

namespace {

constexpr const char* kModule = "ofAppGLFWWindow";

std::atomic<bool> displayLost{false};
std::atomic<bool> said{false};
std::atomic<bool> endAtOnce{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the fault handler may only touch lock-free flags");

std::string lossText(const char* display) {
    return std::string("lost the X display ") + display + " (its server ended or the connection broke); the program ends";
}

// The line as the fault handler writes it: made beforehand, written with write(2) alone.
char faultLine[256];
size_t faultLineLength = 0;
xcb_connection_t* connection = nullptr;
struct sigaction previousSegv, previousBus;

void endNow() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(ofDisplayLoss::exitStatus);
}

// Xlib calls this first, on the thread whose call found the loss. Xlib's own handler
// would print its lines here and exit.
int onIOError(Display* display) {
    if (!said.exchange(true)) ofLogFatalError(kModule) << lossText(DisplayString(display));
    return 0;
}

// Then this one, where Xlib's default calls exit(1). Returning leaves the display marked
// dead: every later call on it returns at once.
void onLoss(Display*, void*) {
    displayLost.store(true);
    if (endAtOnce.load()) endNow();
}

// Only async-signal-safe calls here; the connection's error flag is a plain read.
extern "C" void onFault(int signal) {
    if (connection && xcb_connection_has_error(connection)) {
        displayLost.store(true);
        if (!said.exchange(true)) {
            const ssize_t ignored = write(STDERR_FILENO, faultLine, faultLineLength);
            (void)ignored;
        }
        _exit(ofDisplayLoss::exitStatus);
    }
    // Not the display's doing: with the disposition found before, the fault happens again
    // as soon as this returns, and is what it is.
    sigaction(signal, signal == SIGBUS ? &previousBus : &previousSegv, nullptr);
}

}  // namespace

namespace ofDisplayLoss {

void takeIOErrors() { XSetIOErrorHandler(onIOError); }

WindowSetup::WindowSetup() {
    Display* display = glfwGetX11Display();
    if (!display) return;
    XSetIOErrorExitHandler(display, onLoss, nullptr);
    connection = XGetXCBConnection(display);
    std::snprintf(faultLine, sizeof faultLine, "[%s] %s: %s\n", ofGetLogLevelName(OF_LOG_FATAL_ERROR).c_str(), kModule,
                  lossText(DisplayString(display)).c_str());
    faultLineLength = std::strlen(faultLine);
    endAtOnce.store(true);
    struct sigaction handler {};
    handler.sa_handler = onFault;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGSEGV, &handler, &previousSegv);
    sigaction(SIGBUS, &handler, &previousBus);
    active_ = true;
}

WindowSetup::~WindowSetup() {
    if (!active_) return;
    sigaction(SIGSEGV, &previousSegv, nullptr);
    sigaction(SIGBUS, &previousBus, nullptr);
    endAtOnce.store(false);
}

bool lost() { return displayLost.load(); }

}  // namespace ofDisplayLoss
