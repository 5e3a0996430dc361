/*
 * Keeps a process-wide registry from numeric ids to GLFW windows behind a mutex, so other code can
 * name a GL context by number and ask whether it still exists. Ids start at 1 and only go up, so 0
 * stands for no context. ofRunInGLContext makes a registered context current for one call and then
 * puts back whichever context was current before.
 */
#include "ofGLContext.h"

#include <GLFW/glfw3.h>

#include <map>
#include <mutex>

namespace {

struct Contexts {
    std::mutex mutex;
    std::map<ofGLContextId, GLFWwindow*> windows;
    ofGLContextId next = 1;
};

// Never destroyed: objects with static storage release their names after main.
Contexts& contexts() {
    static Contexts* all = new Contexts;
    return *all;
}

// An unknown or removed id gives null, which every caller reads as a context that no longer
// exists.
GLFWwindow* windowOf(ofGLContextId context) {
    Contexts& c = contexts();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.windows.find(context);
    return it == c.windows.end() ? nullptr : it->second;
}

}  // namespace

ofGLContextId ofGetCurrentGLContext() {
    Contexts& c = contexts();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Asked of GLFW rather than remembered: a context made current by anyone counts.
    if (c.windows.empty()) return 0;
    GLFWwindow* current = glfwGetCurrentContext();
    // A linear search; a context that GLFW has current but that was never registered gives 0.
    for (const auto& [id, window] : c.windows)
        if (window == current) return id;
    return 0;
}

bool ofIsGLContextAlive() { return ofGetCurrentGLContext() != 0; }

bool ofIsGLContextAlive(ofGLContextId context) { return context != 0 && windowOf(context) != nullptr; }

void ofRunInGLContext(ofGLContextId context, const std::function<void()>& work) {
    GLFWwindow* window = windowOf(context);
    if (!window) return;
    GLFWwindow* previous = glfwGetCurrentContext();
    // When the context is already current, the work runs with no switch and no restore.
    if (previous == window) {
        work();
        return;
    }
    glfwMakeContextCurrent(window);
    work();
    // The previous context is restored even when it was null, so the thread ends up as it was.
    glfwMakeContextCurrent(previous);
}

ofGLContextId ofAddGLContext(GLFWwindow* window) {
    Contexts& c = contexts();
    std::lock_guard<std::mutex> lock(c.mutex);
    const ofGLContextId id = c.next++;
    c.windows[id] = window;
    return id;
}

bool ofSetCurrentGLContext(ofGLContextId context) {
    // Id 0 releases the thread's current context and always succeeds.
    if (context == 0) {
        glfwMakeContextCurrent(nullptr);
        return true;
    }
    GLFWwindow* window = windowOf(context);
    if (!window) return false;
    glfwMakeContextCurrent(window);
    return true;
}

void ofRemoveGLContext(ofGLContextId context) {
    Contexts& c = contexts();
    std::lock_guard<std::mutex> lock(c.mutex);
    // After this, lookups of the id fail; the GLFW window itself is left untouched.
    c.windows.erase(context);
}
