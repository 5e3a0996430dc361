// Panels in a window of their own under Xvfb, driven through the window's own input
// path: GLFW events are handed to the callbacks the window installed, which turn them
// into the framework's events, as a real mouse does. Checks the toggle, a slider drag,
// the header's icons, what the panels leave to the camera, the drawn pixels, and values
// too long to show whole.
// Set TAMBLOR_PANEL_SCREENSHOT to a file name to keep the drawn window (raw RGBA,
// bottom row first; see the report on how to turn it into a PNG).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "ofMain.h"
#include "ofxPanel.h"
// After the framework, which brings GLEW first.
#include <GLFW/glfw3.h>

namespace {

using tamblor::test::TempDataFolder;

constexpr int kWidth = 640, kHeight = 480;

struct PanelApp : public ofBaseApp {
    ofParameter<bool> flag{"Flag", false};
    ofParameter<int> count{"Count", 5, 1, 20};
    ofParameter<float> gain{"Gain", 0.25f, 0, 1};
    ofParameter<ofVec3f> box{"Box Size", ofVec3f(8, 5, 8), ofVec3f(-1, -1, -1), ofVec3f(15, 15, 15)};
    ofParameter<std::string> host{"Host", "127.0.0.1"};
    ofParameter<bool> enabled{"KinectV2", true};
    ofParameterGroup params, devices;
    ofxPanel panel;
    ofEasyCam cam;
    std::vector<bool> flagChanges;
    int appPresses = 0;

    void onFlag(bool& v) { flagChanges.push_back(v); }
    void setup() override {
        params.setName("Settings");
        params.add(flag);
        params.add(count);
        params.add(gain);
        params.add(box);
        params.add(host);
        panel.setup(params, "panel.xml", 20, 30);
        devices.setName("Devices");
        devices.add(enabled);
        devices.setSerializable(false);
        panel.add(devices);
        flag.addListener(this, &PanelApp::onFlag);
        cam.setupPerspective(false, 60, 0.1f, 1000);
        cam.setDistance(6);
    }
    void draw() override {
        ofClear(0, 0);
        cam.begin();   // the camera's viewport: the whole window
        cam.end();
        panel.draw();
    }
    void mousePressed(int, int, int) override { ++appPresses; }
};

// The callbacks that the window installed, called the way GLFW calls them.
struct WindowInput {
    GLFWwindow* w;
    GLFWcursorposfun cursor;
    GLFWmousebuttonfun button;
    GLFWscrollfun scroll;
    explicit WindowInput(GLFWwindow* window) : w(window) {
        cursor = glfwSetCursorPosCallback(w, nullptr);
        glfwSetCursorPosCallback(w, cursor);
        button = glfwSetMouseButtonCallback(w, nullptr);
        glfwSetMouseButtonCallback(w, button);
        scroll = glfwSetScrollCallback(w, nullptr);
        glfwSetScrollCallback(w, scroll);
    }
    void move(float x, float y) { cursor(w, x, y); }
    void press(int b = GLFW_MOUSE_BUTTON_LEFT) { button(w, b, GLFW_PRESS, 0); }
    void release(int b = GLFW_MOUSE_BUTTON_LEFT) { button(w, b, GLFW_RELEASE, 0); }
    void wheel(float y) { scroll(w, 0, y); }
};

class PanelWindow : public ::testing::Test {
protected:
    virtual bool visible() const { return false; }
    void SetUp() override {
        ofGLFWWindowSettings s;
        s.width = kWidth;
        s.height = kHeight;
        s.setGLVersion(4, 3);
        s.visible = visible();
        s.setPosition(ofVec2f(0, 0));
        window = ofCreateWindow(s);
        if (!window) END_TEST_WITHOUT_GL();
        app = std::make_shared<PanelApp>();
        ofRunApp(window, app);
        ofSetFrameRate(0);
        input = std::make_unique<WindowInput>(static_cast<ofAppGLFWWindow*>(window.get())->getGLFWWindow());
        frame();
        frame();
    }
    void TearDown() override {
        if (!window) return;
        ofExit();
        ofRunMainLoopOnce();
        app.reset();
        window->destroy();
    }
    void frame() { ASSERT_TRUE(ofRunMainLoopOnce()); }
    void click(float x, float y) {
        input->move(x, y);
        frame();
        input->press();
        frame();
        input->release();
        frame();
    }
    void drag(float x0, float y0, float x1, float y1, int button = GLFW_MOUSE_BUTTON_LEFT) {
        input->move(x0, y0);
        frame();
        input->press(button);
        frame();
        for (int i = 1; i <= 4; ++i) {
            input->move(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
            frame();
        }
        input->release(button);
        frame();
    }
    static float cx(const ofRectangle& r) { return r.x + r.width / 2; }
    static float cy(const ofRectangle& r) { return r.y + r.height / 2; }

    TempDataFolder data;
    std::shared_ptr<ofAppBaseWindow> window;
    std::shared_ptr<PanelApp> app;
    std::unique_ptr<WindowInput> input;
};

TEST_F(PanelWindow, LaysOutOneControlPerMemberAt200Pixels) {
    const ofxPanel& p = app->panel;
    EXPECT_EQ(p.getWidth(), 200);
    ofRectangle shape = p.getShape();
    EXPECT_EQ(shape.x, 20);
    EXPECT_EQ(shape.y, 30);
    EXPECT_EQ(shape.width, 200);
    float lastY = shape.y;
    for (std::string name : {"Flag", "Count", "Gain", "Box Size", "Box Size.x", "Box Size.y", "Box Size.z", "Host",
                             "Devices", "KinectV2"}) {
        ofRectangle r = p.getControlShape(name);
        EXPECT_GT(r.height, 0) << name;
        EXPECT_GT(r.y, lastY) << name << " below the one before";
        EXPECT_LE(r.x + r.width, shape.x + shape.width + 0.5f) << name;
        lastY = r.y;
    }
    EXPECT_LT(p.getLoadIconShape().y, p.getControlShape("Flag").y) << "icons in the header";
    EXPECT_LT(p.getLoadIconShape().x, p.getSaveIconShape().x);
    EXPECT_NO_GL_ERROR();
}

TEST_F(PanelWindow, ClickingTheToggleFlipsItsParameterAndKeepsTheClickFromTheApp) {
    ofRectangle r = app->panel.getControlShape("Flag");
    click(r.x + 8, cy(r));
    EXPECT_TRUE(app->flag.get());
    EXPECT_EQ(app->flagChanges, std::vector<bool>{true});
    click(r.x + 8, cy(r));
    EXPECT_FALSE(app->flag.get());
    EXPECT_EQ(app->appPresses, 0) << "the panel took the presses";
    click(400, 400);   // outside the panel
    EXPECT_EQ(app->appPresses, 1);
    EXPECT_FALSE(app->flag.get());
    EXPECT_NO_GL_ERROR();
}

TEST_F(PanelWindow, DraggingSlidersSetsTheirParameters) {
    ofRectangle count = app->panel.getControlShape("Count");
    drag(count.x + 4, cy(count), count.x + count.width + 50, cy(count));
    EXPECT_EQ(app->count.get(), 20) << "dragged past the right end: the maximum";
    drag(count.x + count.width - 4, cy(count), count.x - 50, cy(count));
    EXPECT_EQ(app->count.get(), 1);

    ofRectangle y = app->panel.getControlShape("Box Size.y");
    drag(y.x + 4, cy(y), y.x + y.width + 50, cy(y));
    EXPECT_EQ(app->box.get(), ofVec3f(8, 15, 8));
    EXPECT_NO_GL_ERROR();
}

TEST_F(PanelWindow, HeaderIconsSaveAndLoadThePanelsFile) {
    tamblor::test::LogCapture log;
    app->count = 9;
    click(cx(app->panel.getSaveIconShape()), cy(app->panel.getSaveIconShape()));
    ASSERT_TRUE(ofFile::doesFileExist("panel.xml"));
    EXPECT_NE(ofBufferFromFile(ofToDataPath("panel.xml")).getText().find("<Count>9</Count>"), std::string::npos);
    app->count = 2;
    click(cx(app->panel.getLoadIconShape()), cy(app->panel.getLoadIconShape()));
    EXPECT_EQ(app->count.get(), 9);
    EXPECT_EQ(app->appPresses, 0);
}

TEST_F(PanelWindow, TheCameraGetsWhatThePanelsDoNotTake) {
    ofQuaternion start = app->cam.getOrientationQuat();
    float distance = app->cam.getDistance();
    // A drag that starts on the panel moves neither the camera nor anything else.
    ofRectangle host = app->panel.getControlShape("Host");
    drag(cx(host), cy(host), cx(host) + 200, cy(host));
    EXPECT_EQ(app->cam.getOrientationQuat().glm(), start.glm());
    input->move(cx(host), cy(host));
    input->wheel(3);
    frame();
    EXPECT_FLOAT_EQ(app->cam.getDistance(), distance);

    // The same drag on the empty part of the window orbits.
    drag(400, 200, 500, 200);
    EXPECT_NE(app->cam.getOrientationQuat().glm(), start.glm());
    EXPECT_NEAR(app->cam.getDistance(), distance, 1e-4f) << "orbiting keeps the distance";
    input->move(400, 200);
    input->wheel(3);
    frame();
    EXPECT_LT(app->cam.getDistance(), distance) << "the wheel zooms in";
}

TEST_F(PanelWindow, DrawsOverTheFrameAndLeavesTheRestAlone) {
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4);
    size_t token = ofEvents().draw.add(
        [&](ofEventArgs&) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        },
        OF_EVENT_ORDER_AFTER_APP + 2000);
    frame();
    ofEvents().draw.remove(token);
    auto at = [&](int x, int y) {   // window coordinates, y down
        const unsigned char* p = &pixels[(size_t(kHeight - 1 - y) * kWidth + x) * 4];
        return int(p[0]) + p[1] + p[2];
    };
    ofRectangle shape = app->panel.getShape();
    int lit = 0, inside = 0;
    for (int y = int(shape.y); y < int(shape.y + shape.height); ++y)
        for (int x = int(shape.x); x < int(shape.x + shape.width); ++x, ++inside)
            if (at(x, y) > 0) ++lit;
    EXPECT_GT(lit, inside * 9 / 10) << "the panel's window is drawn";
    EXPECT_EQ(at(400, 400), 0);
    EXPECT_EQ(at(int(shape.x + shape.width + 5), int(shape.y + 5)), 0);
    EXPECT_NO_GL_ERROR();
    if (const char* file = std::getenv("TAMBLOR_PANEL_SCREENSHOT")) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
    }
}

// A string value of any length is drawn in three lines at most, cut short. Drawn whole,
// some thousands of characters exhausted ImGui's 16-bit vertex indices, and its assertion
// ended the program on the first frame.
TEST_F(PanelWindow, AValueOfAnyLengthIsDrawnInAFewLines) {
    auto repeated = [](const std::string& piece, size_t times) {
        std::string s;
        for (size_t i = 0; i < times; ++i) s += piece;
        return s;
    };
    const float line = app->panel.getControlShape("Host").height;   // "Host: 127.0.0.1"
    struct Case {
        const char* what;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"17,000 characters", std::string(17000, 'h')},
        {"1,000,000 characters", std::string(1000000, 'h')},
        {"words", repeated("word ", 200000)},
        {"characters of two bytes", repeated("\xc3\xa9", 500000)},      // é
        {"characters of three bytes", repeated("\xe2\x82\xac", 300000)},   // €, cut between them
        {"lines", repeated("\n", 100000)},
    };
    for (const auto& c : cases) {
        app->host = c.value;
        frame();
        frame();
        ofRectangle r = app->panel.getControlShape("Host");
        EXPECT_GT(r.height, line) << c.what << ": wrapped";
        EXPECT_LE(r.height, 3 * line + 0.5f) << c.what;
        EXPECT_LT(app->panel.getHeight(), kHeight) << c.what;
        EXPECT_NO_GL_ERROR();
    }
}

// The whole way from the X server: a visible window and a pointer moved and clicked by
// xdotool (through XTest), as a user's mouse would.
class PanelOnScreen : public PanelWindow {
protected:
    bool visible() const override { return true; }
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    // Runs frames until the window has delivered what the X server sent (or 3 s).
    template <class Done>
    void settle(Done done) {
        for (int i = 0; i < 150 && !done(); ++i) {
            ofSleepMillis(20);
            frame();
        }
        frame();
        frame();
    }
    template <class Done>
    void realClick(int x, int y, int wx, int wy, Done done) {
        ASSERT_TRUE(run("xdotool mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y)));
        settle([&] { return ofGetMouseX() == x && ofGetMouseY() == y; });
        ASSERT_TRUE(run("xdotool click 1"));
        settle(done);
    }
};

TEST_F(PanelOnScreen, ARealClickFlipsTheToggle) {
    if (!std::getenv("DISPLAY") || !run("command -v xdotool > /dev/null")) {
        if (tamblor::test::skipWithoutGL()) GTEST_SKIP() << "needs an X display and xdotool";
        GTEST_FAIL() << "needs an X display and xdotool (TAMBLOR_TEST_SKIP_WITHOUT_GL=1 skips it instead)";
    }
    int wx = 0, wy = 0;
    glfwGetWindowPos(input->w, &wx, &wy);
    ofRectangle r = app->panel.getControlShape("Flag");
    realClick(int(r.x + 8), int(cy(r)), wx, wy, [&] { return app->flag.get(); });
    EXPECT_TRUE(app->flag.get());
    EXPECT_EQ(app->appPresses, 0);
    ofRectangle save = app->panel.getSaveIconShape();
    realClick(int(cx(save)), int(cy(save)), wx, wy, [] { return ofFile::doesFileExist("panel.xml"); });
    EXPECT_TRUE(ofFile::doesFileExist("panel.xml"));
    realClick(400, 400, wx, wy, [&] { return app->appPresses > 0; });
    EXPECT_EQ(app->appPresses, 1);
    EXPECT_NO_GL_ERROR();
}

// Without a window nothing is drawn and nothing fails.
TEST(PanelWithoutWindow, DrawDoesNothing) {
    glfwMakeContextCurrent(nullptr);
    ofParameterGroup g;
    ofParameter<bool> b("b", false);
    g.add(b);
    ofxPanel panel;
    panel.setup(g);
    panel.draw();
    EXPECT_EQ(panel.getShape().width, 0);
}

}  // namespace
