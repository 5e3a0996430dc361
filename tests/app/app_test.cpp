// The application object on the hidden window: its set-up, keys, settings files and the
// objects that its switches create and drop. One application for the whole program
// (its set-up links 23 programs: four of the compressors, five of the optical flow, nine
// of the pipeline and five of the point compaction), in a data folder of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "BufferReaders.h"
#include "GLErrors.h"
#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "Quenrath.TamblorTransmit.pb.h"
#include "SpoutReceiver.h"
#include "ofApp.h"
#include "TransmitTestServer.h"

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

// Both settings files, well-formed, with a value each and elements nested 100,000 deep
// after it: deeper than any walk over a document may go.
void writeDeeplyNestedSettings(const std::string& folder) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 100000; ++i) deep += "</a>";
    std::ofstream(folder + "base-settings.xml") << "<group><Port>1</Port>" << deep << "</group>\n";
    std::ofstream(folder + "KinectV2-settings.xml") << "<KKinectV2><Median_Size>7</Median_Size>" << deep
                                                    << "</KKinectV2>\n";
}

// The errors that the panels' settings files gave (the set-up also logs one of a shader
// stage that has no text).
std::vector<std::string> settingsErrors(const tamblor::test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& e : log.entries())
        if (e.level == OF_LOG_ERROR && e.module == "ofxGui") lines.push_back(e.message);
    return lines;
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

// The application's own panel on a first start, before anything else is set up: the
// missing file is reported and changes nothing, and saving writes the eleven values at
// their defaults, the device switches left out.
TEST(AppPanel, AFirstStartWritesTheBaseSettingsFromTheDefaults) {
    if (!tamblor::test::GLEnvironment::window()) END_TEST_WITHOUT_GL();
    TempDataFolder data;
    ofApp app;
    app.addDevices();
    tamblor::test::LogCapture log;
    app.setupPanel();
    const std::vector<std::string> errors = log.messages(OF_LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("base-settings.xml"), std::string::npos) << errors[0];
    EXPECT_EQ(log.messages(OF_LOG_WARNING).size(), 1u) << "the empty document is reported";
    EXPECT_EQ(app.port.get(), "50051");

    app.addDeviceSwitches();
    EXPECT_EQ(app.params.size(), 12u);
    app.panel.saveToFile("base-settings.xml");
    EXPECT_EQ(readFile(data.path() + "base-settings.xml"),
              "<group>\n"
              "\t<Half_Fps>0</Half_Fps>\n"
              "\t<Spout>0</Spout>\n"
              "\t<Grpc>0</Grpc>\n"
              "\t<Host>127.0.0.1</Host>\n"
              "\t<Port>50051</Port>\n"
              "\t<Box_Size>8, 5, 8</Box_Size>\n"
              "\t<Clip>1</Clip>\n"
              "\t<Top_View>0</Top_View>\n"
              "\t<Top_Point_Size>5</Top_Point_Size>\n"
              "\t<Orth__W>320</Orth__W>\n"
              "\t<Orth__H>320</Orth__H>\n"
              "</group>\n");
    EXPECT_NO_GL_ERROR();
}

class App : public ::testing::Test {
protected:
    // The set-up reads deeply nested settings files; the later cases start without files.
    static void SetUpTestSuite() {
        if (!tamblor::test::GLEnvironment::window()) return;
        data = new TempDataFolder();
        writeDeeplyNestedSettings(data->path());
        app = new ofApp();
        {
            tamblor::test::LogCapture log;
            app->setup();
            setupErrors = settingsErrors(log);
        }
        std::remove(dataFile("base-settings.xml").c_str());
        std::remove(dataFile("KinectV2-settings.xml").c_str());
    }
    static void TearDownTestSuite() {
        delete app;
        delete data;
        app = nullptr;
        data = nullptr;
    }
    void SetUp() override {
        if (!app) END_TEST_WITHOUT_GL();
    }
    static std::string dataFile(const std::string& name) { return data->path() + name; }
    // Updates until three updates have taken a new frame from the sensor, the last one
    // among them, so that what was set before reaches the images and the flow and the
    // velocities come from two different frames. On a busy machine an update can find no
    // new frame, and the flow of a frame against itself is zero. At most 20 s.
    static void updateOnNewFrames() {
        const KinectOpticalFlow& p = *app->devices[0].pipeline;
        int fresh = 0;
        transmittest::eventually(
            [&] {
                app->update();
                fresh += p.kinect->isFrameNew ? 1 : 0;
                return fresh >= 3 && p.kinect->isFrameNew;
            },
            std::chrono::seconds(20));
    }
    static ofApp* app;
    static TempDataFolder* data;
    static std::vector<std::string> setupErrors;
};
ofApp* App::app = nullptr;
TempDataFolder* App::data = nullptr;
std::vector<std::string> App::setupErrors;

// One line per file, and every value keeps what it had: at start the defaults, on L the
// values of the moment.
TEST_F(App, DeeplyNestedSettingsFilesAreRefusedAtStartAndOnL) {
    const std::vector<std::string> refused = {
        "settings file \"base-settings.xml\" could not be parsed: its elements nest deeper than 256 levels",
        "settings file \"KinectV2-settings.xml\" could not be parsed: its elements nest deeper than 256 levels"};
    EXPECT_EQ(setupErrors, refused);
    EXPECT_EQ(app->port.get(), "50051");
    EXPECT_EQ(app->devices[0].pipeline->medianSize.get(), 3);

    app->port = "50999";
    app->devices[0].pipeline->medianSize = 5;
    writeDeeplyNestedSettings(data->path());
    {
        tamblor::test::LogCapture log;
        app->keyPressed('l');
        EXPECT_EQ(settingsErrors(log), refused);
    }
    EXPECT_EQ(app->port.get(), "50999");
    EXPECT_EQ(app->devices[0].pipeline->medianSize.get(), 5);
    app->update();
    app->draw();
    EXPECT_NO_GL_ERROR();
    app->port = "50051";
    app->devices[0].pipeline->medianSize = 3;
    std::remove(dataFile("base-settings.xml").c_str());
    std::remove(dataFile("KinectV2-settings.xml").c_str());
}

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

// However far the wheel turns either way, the 3-D view still shows the clip box and the
// axes; Z brings the camera back.
TEST_F(App, TheWheelKeepsTheClipBoxInView) {
    auto litAfter = [&](float notch, int notches) {
        for (int i = 0; i < notches; ++i) {
            ofMouseEventArgs m;
            m.x = 300;
            m.y = 300;
            m.scrollY = notch;
            ofEvents().mouseScrolled.notify(m);
        }
        app->drawScene();
        ofPixels pix;
        app->sceneFbo.readToPixels(pix);
        size_t lit = 0;
        for (size_t i = 0; i + 2 < pix.size(); i += 3) lit += (pix[i] | pix[i + 1] | pix[i + 2]) != 0;
        return lit;
    };
    app->keyPressed('z');
    const size_t atStart = litAfter(0, 0);
    EXPECT_GT(atStart, 1000u);
    for (float notch : {-1.0f, 1.0f}) {
        SCOPED_TRACE(notch < 0 ? "outward" : "inward");
        app->keyPressed('z');
        EXPECT_GT(litAfter(notch, 200), 100u) << "the view is not black";
    }
    app->keyPressed('z');
    EXPECT_EQ(litAfter(0, 0), atStart);
    EXPECT_NO_GL_ERROR();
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

// The point lists of the compaction give the pictures of drawing every point, byte for
// byte: the scene view and the top view, with and without the arrows, at the default
// clip box (most points rejected, all on the origin) and without clipping.
TEST_F(App, CompactedPointCloudsDrawTheSamePictures) {
    KinectOpticalFlow& p = *app->devices[0].pipeline;
    auto picture = [&](bool compact, bool top) {
        p.compactPoints = compact;
        ofPixels pix;
        if (top) {
            app->drawTopView();
            app->topFbo.readToPixels(pix);
        } else {
            app->drawScene();
            app->sceneFbo.readToPixels(pix);
        }
        return std::vector<unsigned char>(pix.getData(), pix.getData() + pix.size());
    };
    auto lit = [](const std::vector<unsigned char>& px) {
        size_t n = 0;
        for (size_t i = 0; i + 2 < px.size(); i += 3) n += (px[i] | px[i + 1] | px[i + 2]) != 0;
        return n;
    };
    app->topView = true;
    for (bool clip : {true, false}) {
        app->clip = clip;
        updateOnNewFrames();   // the sensor takes the clip from the next frame on
        for (bool top : {false, true}) {
            std::vector<unsigned char> withoutArrows;
            for (bool arrows : {false, true}) {
                SCOPED_TRACE(::testing::Message() << (clip ? "clip" : "no clip") << ", " << (top ? "top" : "scene")
                                                  << " view" << (arrows ? ", arrows" : ""));
                p.showVelocityArrow = arrows;
                const std::vector<unsigned char> every = picture(false, top), listed = picture(true, top);
                ASSERT_EQ(every.size(), listed.size());
                size_t differ = 0;
                for (size_t i = 0; i < every.size(); ++i) differ += every[i] != listed[i];
                EXPECT_EQ(differ, 0u);
                EXPECT_GT(lit(every), 100u) << "the view shows points";
                if (arrows) EXPECT_NE(every, withoutArrows) << "the arrows show";
                else withoutArrows = every;
            }
        }
    }
    // Programs that did not link leave the draws to the framework's shader, which shows
    // every point: so does the compacted form then (at the default clip box, which
    // leaves few points off the origin).
    app->clip = true;
    updateOnNewFrames();
    p.showVelocityArrow = true;
    p.p3dShader.unload();
    p.arrowShader.unload();
    for (bool top : {false, true}) {
        SCOPED_TRACE(top ? "top view without the programs" : "scene view without the programs");
        EXPECT_EQ(picture(false, top), picture(true, top));
    }
    testing::internal::CaptureStdout();   // its "load shader" line
    p.reloadShaders();
    testing::internal::GetCapturedStdout();
    p.compactPoints = true;
    p.showVelocityArrow = false;
    app->clip = true;
    app->topView = false;
    app->update();
    EXPECT_NO_GL_ERROR();
}

// ---- The transmit client ----

// An unusable address is told once, when the client is made, and nothing reaches the
// service; corrected (as L reads it), it is used from the next time Grpc is switched on.
TEST_F(App, GrpcReportsAnUnusableAddressOnceAndUsesTheCorrectedOne) {
    transmittest::ResourceServer server;
    ASSERT_TRUE(server.started());
    const std::string wrapped = std::to_string(server.port() + 65536);   // the library would take the server's port
    transmittest::CoutCapture out;
    app->port = wrapped;
    app->useGrpc = true;
    for (int i = 0; i < 10; ++i) app->update();
    EXPECT_EQ(out.flushed(), "[Grpc] cannot use the address \"127.0.0.1:" + wrapped +
                                 "\": the port is not a whole number from 1 to 65535; nothing is sent until Host "
                                 "and Port are corrected\n");
    EXPECT_EQ(server.calls(), 0u);

    app->port = std::to_string(server.port());
    app->update();
    EXPECT_EQ(server.calls(), 0u) << "a client keeps its address";
    app->useGrpc = false;
    app->update();
    app->useGrpc = true;
    EXPECT_TRUE(transmittest::eventually([&] {
        app->update();
        return server.calls() > 0;
    }));
    app->useGrpc = false;
    app->update();
    app->port = "50051";
    EXPECT_NO_GL_ERROR();
}

// While a compressor's buffer cannot be mapped (here: the test holds it mapped) no frame
// goes out, and each update says so; every request the service receives is whole.
TEST_F(App, AFrameWithAPayloadThatCannotBeMappedIsNotSent) {
    transmittest::ResourceServer server;
    ASSERT_TRUE(server.started());
    app->port = std::to_string(server.port());
    app->useGrpc = true;
    ASSERT_TRUE(transmittest::eventually([&] {
        app->update();
        return server.calls() > 0;
    }));

    // Frozen, the compressors keep their payloads and leave their buffers alone.
    app->freeze = true;
    ofBufferObject& depth = app->devices[0].pipeline->depthCompressor.getBuffer();
    ASSERT_NE(depth.map<uint8_t>(GL_READ_ONLY), nullptr);
    {
        tamblor::test::LogCapture log;
        for (int i = 0; i < 5; ++i) {
            app->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));   // time for a wrong frame to go out
        }
        std::vector<std::string> lines;
        for (const auto& e : log.entries())
            if (e.module == "ofApp") lines.push_back(e.message);
        EXPECT_EQ(lines, std::vector<std::string>(5, "the depth compressor's buffer could not be mapped; this frame is not sent"));
    }
    depth.unmap();
    // The refused maps left their errors, one per update; taken, they fail nothing.
    const std::vector<std::string> refused = tamblor::test::takeGLErrors();
    EXPECT_EQ(refused.size(), 5u);
    for (const std::string& e : refused)
        EXPECT_NE(e.find("glMapBuffer(buffer already mapped)"), std::string::npos) << e;
    ofGetGLErrors();

    const size_t before = server.calls();
    EXPECT_TRUE(transmittest::eventually([&] {
        app->update();
        return server.calls() > before;
    }));
    app->useGrpc = false;
    app->update();
    app->freeze = false;
    app->port = "50051";
    for (const std::string& bytes : server.requests()) {
        Quenrath::TamblorTransmit::DataRequest request;
        ASSERT_TRUE(request.ParseFromString(bytes));
        EXPECT_EQ(request.depthhighdata().size(), 217088u);
        EXPECT_EQ(request.velocitydata().size(), 217088u);
    }
    EXPECT_NO_GL_ERROR();
}

// The service receives the real payloads of one frame and its transform: the
// compressors' bytes as the frame made them (frozen, the later updates hand the same frame
// over again), which Mesa's decoder turns back into the frame's depth (its high bytes
// within one step) and into the flow bytes the frame packed.
TEST_F(App, TheServiceReceivesTheFramesOwnPayloadsAndTransform) {
    transmittest::ResourceServer server;
    ASSERT_TRUE(server.started());
    KinectOpticalFlow& p = *app->devices[0].pipeline;
    p.position = ofVec3f(0.5f, 1.5f, -2.0f);
    p.rotation = ofVec3f(10, -20, 30);
    app->boxSize = ofVec3f(6, 4, 7);
    updateOnNewFrames();   // frames of the sensor with these values
    app->freeze = true;
    const std::vector<uint8_t> depth = tamblor::test::payload(p.depthCompressor);
    const std::vector<uint8_t> flow = tamblor::test::payload(p.flowCompressor);
    app->port = std::to_string(server.port());
    app->useGrpc = true;
    const bool sent = transmittest::eventually([&] {
        app->update();
        return server.calls() > 0;
    });
    app->useGrpc = false;
    app->update();
    app->freeze = false;
    app->port = "50051";
    p.position = ofVec3f(0, 0, 0);
    p.rotation = ofVec3f(0, 0, 0);
    app->boxSize = ofVec3f(8, 5, 8);
    ASSERT_TRUE(sent);

    Quenrath::TamblorTransmit::DataRequest request;
    ASSERT_TRUE(request.ParseFromString(server.requests().back()));
    EXPECT_EQ(request.name(), "KinectV2");
    ASSERT_EQ(depth.size(), 217088u);
    ASSERT_EQ(flow.size(), 217088u);
    EXPECT_TRUE(request.depthhighdata() == std::string(depth.begin(), depth.end())) << "the depth compressor's bytes";
    EXPECT_TRUE(request.velocitydata() == std::string(flow.begin(), flow.end())) << "the flow compressor's bytes";
    EXPECT_TRUE(request.depthlowdata().empty());
    const float sentFloats[] = {request.positionx(), request.positiony(), request.positionz(),
                                request.rotationx(), request.rotationy(), request.rotationz(),
                                request.clipsizex(), request.clipsizey(), request.clipsizez()};
    const float frameFloats[] = {0.5f, 1.5f, -2.0f, 10, -20, 30, 6, 4, 7};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(sentFloats[i], frameFloats[i]) << "field " << i;

    // The content: the payloads decoded against what the frame compressed.
    const auto& sentDepth = request.depthhighdata();
    const std::vector<uint8_t> depthRG = tamblor::test::decodeRGTC2(
        reinterpret_cast<const uint8_t*>(sentDepth.data()), sentDepth.size(), DEPTH_WIDTH, DEPTH_HEIGHT);
    ofShortPixels frameDepth;
    p.depthTex[p.cur].readToPixels(frameDepth);
    ASSERT_EQ(frameDepth.size(), size_t(DEPTH_WIDTH) * DEPTH_HEIGHT);
    size_t inRange = 0, highWithinOne = 0;
    for (size_t i = 0; i < frameDepth.size(); ++i) {
        const int high = frameDepth[i] >> 8;
        inRange += high > 0;
        highWithinOne += std::abs(int(depthRG[2 * i + 1]) - high) <= 1;
    }
    EXPECT_GT(inRange, frameDepth.size() / 4) << "the scene is in the sensor's range";
    EXPECT_GE(highWithinOne, frameDepth.size() * 99 / 100) << "high bytes decoded within one step";

    const auto& sentFlow = request.velocitydata();
    const std::vector<uint8_t> flowRG = tamblor::test::decodeRGTC2(
        reinterpret_cast<const uint8_t*>(sentFlow.data()), sentFlow.size(), DEPTH_WIDTH, DEPTH_HEIGHT);
    ASSERT_EQ(p.flowRG8.size(), flowRG.size());
    double flowError = 0;
    for (size_t i = 0; i < flowRG.size(); ++i) flowError += std::abs(int(flowRG[i]) - int(p.flowRG8[i]));
    flowError /= double(flowRG.size());
    EXPECT_LT(flowError, 0.25) << "the flow bytes, decoded, differ on average by " << flowError;
    EXPECT_NO_GL_ERROR();
}

}  // namespace
