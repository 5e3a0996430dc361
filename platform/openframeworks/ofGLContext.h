// Which GL contexts the framework's windows made, which one is current, and running GL
// work in a given context. GL names belong to one context: the same number in another
// window's context is another object. So every GL object of the framework records the
// context that made its names (ofGLName) and deletes them there, making that context
// current for the call when another one is, and deletes nothing once the context is
// gone: its names went with it. Main thread only, as all GL is.
#pragma once

#include <cstdint>
#include <functional>

struct GLFWwindow;

using ofGLContextId = std::uint64_t;   // 0: no context

// The context current on this thread, 0 when none of the framework's is.
ofGLContextId ofGetCurrentGLContext();
// Whether a context is current: what any GL call needs.
bool ofIsGLContextAlive();
// Whether that context still exists, current or not.
bool ofIsGLContextAlive(ofGLContextId context);
// Runs `work` with `context` current and then makes the previous context current again;
// runs nothing when that context is gone.
void ofRunInGLContext(ofGLContextId context, const std::function<void()>& work);

// For the window: a context is added once it is made (and current), made current again
// by its window, and removed just before it is destroyed.
ofGLContextId ofAddGLContext(GLFWwindow* window);
bool ofSetCurrentGLContext(ofGLContextId context);   // 0: none; false when it is gone
void ofRemoveGLContext(ofGLContextId context);
