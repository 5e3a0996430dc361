// Tamblor's entry point: one 1792 x 848 window with an OpenGL 4.3 context, one ofApp,
// the framework's main loop. Arguments and environment are not read.
#include <cstdio>

#include "ofApp.h"
#include "ofMain.h"

int main() {
    // Standard output is fully buffered when it goes to a file or a pipe (a service
    // manager, tee, a log collector), which would hold every console line back until
    // exit. Line by line, each line is out when printed; std::cout stays synchronised
    // with stdio, so the stream's lines and printf's keep their order.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    ofGLFWWindowSettings settings;
    settings.width = 1792;
    settings.height = 848;
    settings.setGLVersion(4, 3);
    std::shared_ptr<ofAppBaseWindow> window = ofCreateWindow(settings);
    if (!window) return 1;   // no display or no OpenGL 4.3: already logged
    std::shared_ptr<ofApp> app = std::make_shared<ofApp>();
    ofRunApp(window, app);
    // 1 when the X display was lost: the same clean-up as Escape, but the run failed.
    const int status = ofRunMainLoop();
    app.reset();
    window.reset();
    return status;
}
