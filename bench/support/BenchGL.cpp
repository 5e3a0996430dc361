#include "BenchGL.h"

#include <memory>

#include "ofAppGLFWWindow.h"

namespace tamblor::bench {
namespace {
std::unique_ptr<ofAppGLFWWindow>& window() {
    static std::unique_ptr<ofAppGLFWWindow> w;
    return w;
}
}  // namespace

bool openHiddenWindow(int width, int height) {
    if (window()) return true;
    ofGLFWWindowSettings s;
    s.width = width;
    s.height = height;
    s.setGLVersion(4, 3);
    s.visible = false;
    auto w = std::make_unique<ofAppGLFWWindow>();
    if (!w->setup(s)) return false;
    window() = std::move(w);
    return true;
}

bool hasContext() { return window() != nullptr; }

void glFinishAll() { glFinish(); }
}  // namespace tamblor::bench
