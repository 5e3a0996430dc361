#include "ofGLDebug.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ofConstants.h"
#include "ofGLContext.h"
#include "ofLog.h"

namespace {

std::atomic<bool> requested{false};
std::atomic<ofGLErrorHandler> errorHandler{nullptr};

std::string demangled(const char* symbol) {
    int status = 0;
    char* name = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : symbol;
    std::free(name);
    return out;
}

// The first frame of this program after the driver's: the function that made the GL
// call. Its name needs the program's symbols exported (debug builds link with
// -rdynamic); otherwise the place is the module and the offset, for addr2line.
std::string callersPlace() {
    void* frames[48];
    const int n = backtrace(frames, 48);
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&callersPlace), &self)) return "?";
    bool inDriver = false;
    for (int i = 1; i < n; ++i) {
        Dl_info info{};
        const bool known = dladdr(frames[i], &info) != 0;
        const bool ours = known && info.dli_fbase == self.dli_fbase;
        if (!ours) {
            inDriver = true;
            continue;
        }
        if (!inDriver) continue;   // the callback itself
        if (info.dli_sname) return demangled(info.dli_sname);
        char offset[32];
        std::snprintf(offset, sizeof(offset), "+0x%zx",
                      size_t(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase)));
        return std::string(info.dli_fname ? info.dli_fname : "?") + offset;
    }
    return "?";
}

void GLAPIENTRY onDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void* user) {
    // Errors of GL calls only: a shader that does not compile is reported by ofShader.
    if (type != GL_DEBUG_TYPE_ERROR || source != GL_DEBUG_SOURCE_API) return;
    // Called from inside the driver: nothing may be thrown through it.
    try {
        const std::string line =
            std::string(message, length >= 0 ? size_t(length) : std::char_traits<char>::length(message)) + " (in " +
            callersPlace() + ")";
        ofLogError("GL") << line;
        if (ofGLErrorHandler handler = errorHandler.load()) handler(line);
    } catch (...) {
        // Lost: the glGetError checks still see the error.
    }
}

}  // namespace

void ofSetGLDebugOutput(bool on) {
    if (!ofIsGLContextAlive()) return;
    if (on) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(onDebugMessage, nullptr);
    } else {
        glDebugMessageCallback(nullptr, nullptr);
        glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDisable(GL_DEBUG_OUTPUT);
    }
}

void ofRequestGLDebugOutput(bool on) { requested = on; }

void ofEnableGLDebugOutputForNewContext() {
#ifdef NDEBUG
    if (!requested) return;
#endif
    ofSetGLDebugOutput(true);
}

void ofSetGLErrorHandler(ofGLErrorHandler handler) { errorHandler = handler; }
