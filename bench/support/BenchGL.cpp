#include "BenchGL.h"

#include "GLTestEnvironment.h"
#include "ofConstants.h"

namespace tamblor::bench {

// The tests' hidden-window environment, set up once for the program; its window lives
// until the program ends.
bool openHiddenWindow(int width, int height) {
    static auto* environment = new tamblor::test::GLEnvironment(width, height);
    if (!hasContext()) environment->SetUp();
    return hasContext();
}

bool hasContext() { return tamblor::test::GLEnvironment::window() != nullptr; }

void glFinishAll() { glFinish(); }
}  // namespace tamblor::bench
