// The application object on the hidden window: its set-up, keys, settings files and the
// objects that its switches create and drop. One application for the whole program
// (its set-up links fourteen programs), in a data folder of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "SpoutReceiver.h"
#include "ofApp.h"

namespace {

using tamblor::test::TempDataFolder;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The camera presets: key, position, direction of view and up vector.
struct Preset {
    int key;
    ofVec3f position, lookDir, up;
};
const Preset PRESETS[] = {
    {'x', {6, 0, 0}, {-1, 0, 0}, {0, 1, 0}},
    {'Y', {0, 6, 0}, {0, -1, 0}, {0, 0, -1}},
    {'z', {0, 0, 6}, {0, 0, -1}, {0, 1, 0}},
};

void expectPreset(const ofEasyCam& cam, const Preset& p) {
    ofVec3f pos = cam.getPosition(), dir = cam.getLookAtDir(), up = cam.getUpDir();
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pos[k], p.position[k], 1e-4);
        EXPECT_NEAR(dir[k], p.lookDir[k], 1e-4);
        EXPECT_NEAR(up[k], p.up[k], 1e-4);
    }
}

// A drag over the scene view, as the window delivers it.
void drag(int button, float dx, float dy) {
    ofMouseEventArgs m;
    m.x = 300;
    m.y = 300;
    m.button = button;
    ofEvents().mouseMoved.notify(m);
    ofEvents().mousePressed.notify(m);
    m.x += dx;
    m.y += dy;
    ofEvents().mouseDragged.notify(m);
    ofEvents().mouseReleased.notify(m);
}

class App : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!tamblor::test::GLEnvironment::window()) return;
        data = new TempDataFolder();
        app = new ofApp();
        app->setup();
    }
    static void TearDownTestSuite() {
        delete app;
        delete data;
        app = nullptr;
        data = nullptr;
    }
    void SetUp() override {
        if (!app) GTEST_SKIP() << "no OpenGL 4.3 context on this machine";
    }
    static std::string dataFile(const std::string& name) { return data->path() + name; }
    static ofApp* app;
    static TempDataFolder* data;
};
ofApp* App::app = nullptr;
TempDataFolder* App::data = nullptr;

TEST_F(App, SetUpBuildsThePanelTheDeviceAndTheViews) {
    const char* names[] = {"Half Fps", "Spout", "Grpc", "Host", "Port", "Box Size",
                           "Clip", "Top View", "Top Point Size", "Orth. W", "Orth. H", "Devices"};
    ASSERT_EQ(app->params.size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(app->params[i].getName(), names[i]);
    EXPECT_EQ(app->host.get(), "127.0.0.1");
    EXPECT_EQ(app->port.get(), "50051");
    ASSERT_EQ(app->devices.size(), 1u);
    const Device& d = app->devices[0];
    EXPECT_EQ(d.enabled.getName(), "KinectV2");
    EXPECT_TRUE(d.enabled.get());
    EXPECT_FALSE(d.positionSender || d.velocitySender || d.client) << "nothing before the first update";
    EXPECT_TRUE(app->sceneFbo.isAllocated());
    EXPECT_EQ(app->sceneFbo.getWidth(), 1024);
    EXPECT_EQ(app->sceneFbo.getHeight(), 848);
    EXPECT_EQ(app->sceneFbo.getNumSamples(), ofGetGLLimits().maxSamples);
    EXPECT_FALSE(app->topFbo.isAllocated());
    EXPECT_NEAR(app->cam.getPosition().z, 6, 1e-4);
    EXPECT_NO_GL_ERROR();
}

TEST_F(App, SavingWritesBothFilesAndARewriteAddsOneEmptyGroup) {
    app->keyPressed('s');
    std::string base = readFile(dataFile("base-settings.xml"));
    EXPECT_EQ(base.rfind("<group>", 0), 0u) << base;
    const char* elements[] = {"Half_Fps", "Spout", "Grpc", "Host", "Port", "Box_Size",
                              "Clip", "Top_View", "Top_Point_Size", "Orth__W", "Orth__H"};
    size_t at = 0;
    for (const char* e : elements) {
        size_t p = base.find(std::string("<") + e + ">");
        ASSERT_NE(p, std::string::npos) << e;
        EXPECT_GT(p, at) << e << " out of order";
        at = p;
    }
    EXPECT_EQ(base.find("Devices"), std::string::npos) << "the device switches are never written";
    EXPECT_NE(base.find("<Box_Size>8, 5, 8</Box_Size>"), std::string::npos);
    EXPECT_EQ(readFile(dataFile("KinectV2-settings.xml")).rfind("<KKinectV2>", 0), 0u);

    app->keyPressed('S');
    app->keyPressed('s');
    base = readFile(dataFile("base-settings.xml"));
    EXPECT_EQ(count(base, "<group"), 2u) << "one empty group element inside the root, and only one:\n" << base;
}

TEST_F(App, LoadingReadsAnEditedHostAndPort) {
    app->keyPressed('s');
    std::string base = readFile(dataFile("base-settings.xml"));
    size_t h = base.find("127.0.0.1");
    ASSERT_NE(h, std::string::npos);
    base.replace(h, 9, "127.0.0.2");
    size_t p = base.find("50051");
    base.replace(p, 5, "50999");
    std::ofstream(dataFile("base-settings.xml")) << base;
    app->keyPressed('L');
    EXPECT_EQ(app->host.get(), "127.0.0.2");
    EXPECT_EQ(app->port.get(), "50999");
    EXPECT_TRUE(app->devices[0].enabled.get()) << "the device switches are never read";
    app->host = "127.0.0.1";
    app->port = "50051";
}

TEST_F(App, KeysActOnWhatTheyNameAndNothingElse) {
    const bool before = app->freeze;
    app->keyPressed(' ');
    EXPECT_NE(app->freeze, before);
    app->keyPressed(' ');
    EXPECT_EQ(app->freeze, before);

    for (const Preset& p : PRESETS) {
        SCOPED_TRACE(char(p.key));
        app->keyPressed(p.key);
        expectPreset(app->cam, p);
    }

    testing::internal::CaptureStdout();
    app->keyPressed(OF_KEY_F5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "load shader\n"), 1u);

    const ofVec3f camBefore = app->cam.getPosition();
    for (int key : {int('q'), int('1'), int(OF_KEY_LEFT), int(OF_KEY_F4)}) app->keyPressed(key);
    EXPECT_EQ(app->freeze, before);
    EXPECT_EQ(app->cam.getPosition(), camBefore);
    EXPECT_NO_GL_ERROR();
}

// A pan moves the camera's target; a preset puts it back at the origin, whatever the
// mouse did before.
TEST_F(App, PresetsGiveTheirViewAfterAPanAndAnOrbit) {
    for (const Preset& p : PRESETS) {
        SCOPED_TRACE(char(p.key));
        drag(OF_MOUSE_BUTTON_MIDDLE, 40, 25);
        ASSERT_GT(app->cam.getTarget().length(), 0.05f) << "the pan moved the target";
        drag(OF_MOUSE_BUTTON_LEFT, 30, -20);
        app->keyPressed(p.key);
        expectPreset(app->cam, p);
        EXPECT_NEAR(app->cam.getTarget().length(), 0, 1e-4);
        EXPECT_NEAR(app->cam.getDistance(), 6, 1e-4);
    }
}

TEST_F(App, SwitchesCreateAndDropTheirObjects) {
    Device& d = app->devices[0];
    testing::internal::CaptureStdout();
    app->useSpout = true;
    app->topView = true;
    app->orthoWidth = 400;
    app->update();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(d.positionSender && d.velocitySender);
    EXPECT_NE(out.find("[SpoutLib::Sender] 'KinectV2-Position' is created"), std::string::npos) << out;
    EXPECT_NE(out.find("[SpoutLib::Sender] 'KinectV2-Velocity' is created"), std::string::npos);
    EXPECT_NE(out.find("[SpoutLib::Sender] 'TamblorTopView' is created"), std::string::npos);
    struct Shared {
        const char* name;
        unsigned width, height;
        unsigned long format;
    } shared[] = {{"KinectV2-Position", 512, 424, 10}, {"KinectV2-Velocity", 512, 424, 10},
                  {"TamblorTopView", 400, 320, 87}};
    for (const Shared& s : shared) {
        SpoutReceiver r;
        ASSERT_TRUE(r.open(s.name)) << s.name;
        EXPECT_EQ(r.getWidth(), s.width) << s.name;
        EXPECT_EQ(r.getFormat(), s.format) << s.name;
    }
    EXPECT_EQ(app->topFbo.getWidth(), 400);
    EXPECT_EQ(app->topFbo.getHeight(), 320);
    EXPECT_EQ(d.pipeline->gui.getPosition(), ofVec2f(1280, 0));

    app->useGrpc = true;
    app->update();
    ASSERT_TRUE(d.client) << "made in the first update with Grpc on";

    app->useSpout = false;
    app->topView = false;
    app->useGrpc = false;
    app->update();
    EXPECT_FALSE(d.positionSender || d.velocitySender || d.client || app->topViewSender);
    SpoutReceiver gone;
    EXPECT_FALSE(gone.open("KinectV2-Position")) << "the sender was released";
    EXPECT_TRUE(app->topFbo.isAllocated()) << "the top view keeps its frame buffer";
    app->draw();
    EXPECT_NO_GL_ERROR();
}

}  // namespace
