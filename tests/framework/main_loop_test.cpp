// The main loop with windows of its own: the order of a pass, Escape, and a window
// closed by the window system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLTestEnvironment.h"
#include "ofMain.h"
// After the framework, which brings GLEW first.
#include <GLFW/glfw3.h>

namespace {

struct RecordingApp : public ofBaseApp {
    std::vector<std::string> calls;
    ofTexture texture;   // released after the window in the closed-window case
    void setup() override {
        calls.push_back("setup");
        texture.allocate(4, 4, GL_RGBA8);
    }
    void update() override { calls.push_back("update"); }
    void draw() override { calls.push_back("draw"); }
    void keyPressed(int key) override {
        calls.push_back("key " + std::to_string(key));
        // The framework's Escape handler has not run yet.
        if (key == OF_KEY_ESC) escapeSeenBeforeHandler = !ofGetCurrentWindow()->getWindowShouldClose();
    }
    bool escapeSeenBeforeHandler = false;
};

std::shared_ptr<ofAppBaseWindow> hiddenWindow() {
    ofGLFWWindowSettings s;
    s.width = 64;
    s.height = 48;
    s.setGLVersion(4, 3);
    s.visible = false;
    return ofCreateWindow(s);
}

void press(int key) {
    ofKeyEventArgs k;
    k.key = key;
    ofEvents().keyPressed.notify(k);
}

TEST(MainLoop, EscapeEndsTheLoopAndLeavesTheWindowAlive) {
    auto window = hiddenWindow();
    if (!window) END_TEST_WITHOUT_GL();
    auto app = std::make_shared<RecordingApp>();
    ofRunApp(window, app);
    ofSetFrameRate(0);
    ASSERT_TRUE(ofRunMainLoopOnce());
    press('l');
    press(OF_KEY_ESC);
    EXPECT_TRUE(app->escapeSeenBeforeHandler) << "keys reach keyPressed before the Escape handler";
    EXPECT_FALSE(ofRunMainLoopOnce());
    EXPECT_TRUE(window->isAlive());
    EXPECT_EQ(app->calls, (std::vector<std::string>{"setup", "update", "draw", "key 108", "key 27"}));
    EXPECT_EQ(ofGetAppPtr(), nullptr) << "the framework lets go of the application";
    EXPECT_TRUE(ofIsGLContextAlive());
    app.reset();   // releases its texture while the context lives
    window->destroy();
}

TEST(MainLoop, AWindowClosedByTheWindowSystemIsDestroyedAtTheNextPass) {
    auto window = hiddenWindow();
    if (!window) END_TEST_WITHOUT_GL();
    auto app = std::make_shared<RecordingApp>();
    ofRunApp(window, app);
    ofSetFrameRate(0);
    ASSERT_TRUE(ofRunMainLoopOnce());
    glfwSetWindowShouldClose(static_cast<ofAppGLFWWindow*>(window.get())->getGLFWWindow(), GLFW_TRUE);
    EXPECT_TRUE(window->isAlive()) << "closing only marks the window";
    EXPECT_FALSE(ofRunMainLoopOnce());
    EXPECT_FALSE(window->isAlive());
    EXPECT_FALSE(ofIsGLContextAlive());
    EXPECT_EQ(app->calls, (std::vector<std::string>{"setup", "update", "draw"})) << "no pass ran after the close";
    app.reset();   // its texture finds no context and releases nothing
}

TEST(MainLoop, FrameRateIsMeasured) {
    auto window = hiddenWindow();
    if (!window) END_TEST_WITHOUT_GL();
    auto app = std::make_shared<RecordingApp>();
    ofRunApp(window, app);
    ofSetFrameRate(200);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ofRunMainLoopOnce());
    EXPECT_GT(ofGetFrameRate(), 0);
    EXPECT_EQ(ofGetTargetFrameRate(), 200);
    ofExit();
    EXPECT_FALSE(ofRunMainLoopOnce());
    app.reset();
    window->destroy();
}

}  // namespace
