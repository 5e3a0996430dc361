// The application object: owns every component of the system. Its panel holds the
// eleven application parameters and the "Devices" toggles; each Device holds one sensor's
// pipeline and, while their switches are on, its Spout senders and its transmit client.
// No exit handler: nothing is saved at exit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kinectopticalflow.h"
#include "ofMain.h"
#include "ofxPanel.h"
#include "spoutlibsender.h"
#include "transmitclient.h"

// One sensor. Moving a record moves its pointers; the moved-to `enabled` shares its value.
struct Device {
    ofParameter<bool> enabled;
    std::shared_ptr<KinectOpticalFlow> pipeline;
    std::shared_ptr<SpoutLib::Sender> positionSender;
    std::shared_ptr<SpoutLib::Sender> velocitySender;
    std::shared_ptr<Quenrath::TamblorTransmit::Client> client;
};

class ofApp : public ofBaseApp {
public:
    void setup() override;
    void update() override;
    void draw() override;
    void keyPressed(int key) override;

    bool freeze = false;
    ofxPanel panel;
    ofParameter<bool> halfFps{false};
    ofParameter<bool> useSpout{false};
    ofParameter<bool> useGrpc{false};
    ofParameter<std::string> host;
    ofParameter<std::string> port;
    ofParameter<ofVec3f> boxSize{ofVec3f(8, 5, 8)};
    ofParameter<bool> clip{true};
    ofParameter<bool> topView{false};
    ofParameter<int> topPointSize{5};
    ofParameter<int> orthoWidth{320};
    ofParameter<int> orthoHeight{320};
    ofParameterGroup params;
    std::vector<Device> devices;
    ofFbo topFbo;
    ofFbo sceneFbo;
    ofEasyCam cam;
    ofMatrix4x4 orthoProjection;
    ofMatrix4x4 orthoView;
    std::shared_ptr<SpoutLib::Sender> topViewSender;

    // The steps of setup, in the order it runs them, with the pipelines' own set-up
    // between the panel and the switches (public for tests):
    void addDevices();          // one Device, its pipeline constructed (not set up)
    void setupPanel();          // the eleven parameters, the panel, "base-settings.xml" loaded
    void addDeviceSwitches();   // "Devices": a toggle per sensor, named after it, never saved
    void setupViews();          // sceneFbo and cam

    // The steps of update that render the views (public for tests and the benchmark).
    void drawScene();     // sceneFbo: axes, box and point clouds under cam
    void drawTopView();   // topFbo under the orthographic top view, sent through topViewSender

private:
    void updateDevice(Device& device);
    void cameraPreset(const ofVec3f& position, const ofVec3f& up);
};

// Copies a compressor's payload (named `payload` in the log) into `bytes`: empty while
// it has none. False, logged, with `bytes` empty, when the buffer cannot be mapped.
bool copyPayload(ofBufferObject& buffer, const std::string& payload, std::vector<uint8_t>& bytes);
