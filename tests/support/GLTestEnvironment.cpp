/*
 * Opens a hidden GLFW window with a 4.3 context for the GL test environment and keeps it in a
 * function-local static shared by SetUp, TearDown and the static window() accessor. When the
 * window cannot be opened, its error-level log lines are kept for noGLReason. TempDataFolder
 * points the framework's data root at a fresh temporary folder for the object's lifetime.
 */
#include "GLTestEnvironment.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "LogCapture.h"
#include "ofAppGLFWWindow.h"
#include "ofGraphics.h"
#include "ofUtils.h"

namespace tamblor::test {

namespace {
std::unique_ptr<ofAppGLFWWindow>& theWindow() {
    static std::unique_ptr<ofAppGLFWWindow> w;
    return w;
}
std::string& lastWindowFailure() {
    static std::string why;
    return why;
}
}  // namespace

bool skipWithoutGL() {
    const char* v = std::getenv("TAMBLOR_TEST_SKIP_WITHOUT_GL");
    // Only exactly "1" turns failures into skips; any other value fails.
    return v && std::string(v) == "1";
}

std::string noGLReason() {
    const std::string& why = lastWindowFailure();
    // The reason is empty when no window has failed yet or the failure logged no error-level line.
    return "no OpenGL 4.3 context: " + (why.empty() ? std::string("the window could not be opened (see its lines above)") : why);
}

std::unique_ptr<ofAppGLFWWindow> openHiddenWindow(int width, int height) {
    ofGLFWWindowSettings s;
    s.width = width;
    s.height = height;
    s.setGLVersion(4, 3);
    s.visible = false;
    auto w = std::make_unique<ofAppGLFWWindow>();
    std::vector<LogEntry> lines;
    bool opened;
    {
        LogCapture log;
        opened = w->setup(s);
        lines = log.entries();
    }
    // Passed on as they came, so the console and any capture of the caller still see them.
    std::string why;
    for (const LogEntry& e : lines) {
        // The capture ran at verbose level, so lines are replayed only at or above the caller's
        // own level.
        if (e.level >= ofGetLogLevel()) ofGetLoggerChannel()->log(e.level, e.module, e.message);
        // For example, error lines "A" then "B" give the reason "A; B".
        if (e.level >= OF_LOG_ERROR) why += (why.empty() ? "" : "; ") + e.message;
    }
    if (opened) return w;
    // Kept only on failure, so a later success leaves an earlier reason in place.
    lastWindowFailure() = why;
    return nullptr;
}

void GLEnvironment::SetUp() { theWindow() = openHiddenWindow(width_, height_); }

void GLEnvironment::TearDown() { theWindow().reset(); }

ofAppGLFWWindow* GLEnvironment::window() { return theWindow().get(); }

TempDataFolder::TempDataFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // With TMPDIR unset or empty this is "/tmp/tamblor-test-XXXXXX"; mkdtemp fills in the Xs in
    // place, so pattern then names the folder it made.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tamblor-test-XXXXXX";
    // Thrown, so that the test ends here (GoogleTest reports it as a failure) rather than
    // going on in some other folder.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no data folder for the test in " + pattern + ": mkdtemp: " + std::strerror(errno));
    path_ = pattern + "/";
    previous_ = ofGetDataPathRoot();
    ofSetDataPathRoot(path_);
}

TempDataFolder::~TempDataFolder() {
    ofSetDataPathRoot(previous_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace tamblor::test
