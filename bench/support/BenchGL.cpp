#include "BenchGL.h"

#include <memory>

#include "GLTestEnvironment.h"
#include "ofAppGLFWWindow.h"

namespace tamblor::bench {
namespace {
std::unique_ptr<ofAppGLFWWindow>& window() {
    static std::unique_ptr<ofAppGLFWWindow> w;
    return w;
}
}  // namespace

bool openHiddenWindow(int width, int height) {
    if (!window()) window() = tamblor::test::openHiddenWindow(width, height);
    return window() != nullptr;
}

bool hasContext() { return window() != nullptr; }

void glFinishAll() { glFinish(); }
}  // namespace tamblor::bench
