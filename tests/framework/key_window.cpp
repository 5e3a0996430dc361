// A real window that reports the keys it receives, for the keyboard-layout test
// (run_key_layouts.sh): one line per key event, "pressed <code>" or "released <code>",
// with the code as keyPressed and keyReleased receive it. Escape ends it. GL errors are
// logged as they happen (the debug output, in every build), and the script fails on them.
#include <cstdio>

#include "ofMain.h"

namespace {

struct KeyApp : public ofBaseApp {
    void update() override { ofSetWindowTitle("key window"); }
    void keyPressed(int key) override { report("pressed", key); }
    void keyReleased(int key) override { report("released", key); }
    static void report(const char* what, int key) {
        std::printf("%s %d\n", what, key);
        std::fflush(stdout);
    }
};

}  // namespace

int main() {
    ofRequestGLDebugOutput(true);
    ofGLFWWindowSettings settings;
    settings.width = 160;
    settings.height = 120;
    settings.setGLVersion(4, 3);
    std::shared_ptr<ofAppBaseWindow> window = ofCreateWindow(settings);
    if (!window) return 1;
    ofRunApp(window, std::make_shared<KeyApp>());
    ofSetFrameRate(60);
    ofRunMainLoop();
    return 0;
}
