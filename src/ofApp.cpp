/*
 * Runs the application around its sensor pipelines. setup builds the devices, the application
 * panel (loaded from base-settings.xml), each pipeline's own set-up, the per-device toggles and
 * the scene view, in that order. Each update runs every pipeline and hands it the shared clip
 * settings. While the matching switches are on, it also publishes the pipeline's output frame
 * buffers through Spout senders and its compressed payloads through a transmit client. It then
 * renders the scene and, if asked, the top view. draw shows the enabled pipelines' previews, the
 * scene and the panels; keys freeze the pipelines' input, load or save all settings, place the
 * camera and reload shaders.
 */
#include "ofApp.h"

#include "factories.h"

namespace {
const char* BASE_SETTINGS = "base-settings.xml";
const unsigned long DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
const unsigned long DXGI_FORMAT_B8G8R8A8_UNORM = 87;
}  // namespace

bool copyPayload(ofBufferObject& buffer, const std::string& payload, std::vector<uint8_t>& bytes) {
    if (buffer.readToBytes(bytes)) return true;
    // A frame without one of its payloads would reach the service as if it were whole
    // (an empty depth is sent as no depth): the frame is not sent.
    ofLogError("ofApp") << "the " << payload << " compressor's buffer could not be mapped; this frame is not sent";
    return false;
}

// ---- Set-up ----

void ofApp::setup() {
    // Vertical sync is off so that the rate set in update alone paces the loop.
    ofSetVerticalSync(false);
    // This must come before the pipelines' set-up, which allocates their textures, so that those
    // use normalised coordinates.
    ofDisableArbTex();
    addDevices();
    setupPanel();
    for (Device& d : devices) d.pipeline->setup();
    // The switches are named by each pipeline's getName(), read after its set-up.
    addDeviceSwitches();
    setupViews();
}

void ofApp::addDevices() {
    devices.emplace_back();
    devices.back().pipeline = makePipeline();
}

void ofApp::setupPanel() {
    // Each set keeps the member initialiser's value as the default under the panel's label; a
    // value in the settings file replaces it when the panel loads below.
    params.add(halfFps.set("Half Fps", halfFps.get()));
    params.add(useSpout.set("Spout", useSpout.get()));
    params.add(useGrpc.set("Grpc", useGrpc.get()));
    params.add(host.set("Host", "127.0.0.1"));
    params.add(port.set("Port", "50051"));
    // Each axis of the box ranges from -1 to 15.
    params.add(boxSize.set("Box Size", boxSize.get(), ofVec3f(-1, -1, -1), ofVec3f(15, 15, 15)));
    params.add(clip.set("Clip", clip.get()));
    params.add(topView.set("Top View", topView.get()));
    params.add(topPointSize.set("Top Point Size", topPointSize.get(), 1, 20));
    params.add(orthoWidth.set("Orth. W", orthoWidth.get(), 100, 1000));
    params.add(orthoHeight.set("Orth. H", orthoHeight.get(), 100, 1000));

    // The panel sits at x = 1280, y = 450; the file's values override the defaults set above.
    panel.setup(params, BASE_SETTINGS, 1280, 450);
    panel.loadFromFile(BASE_SETTINGS);
}

void ofApp::addDeviceSwitches() {
    ofParameterGroup devicesGroup;
    devicesGroup.setName("Devices");
    for (Device& d : devices) {
        // Every toggle starts on.
        d.enabled.set(d.pipeline->getName(), true);
        devicesGroup.add(d.enabled);
    }
    // Not serialisable, so neither saving nor loading base-settings.xml touches the toggles, and
    // every sensor starts enabled.
    devicesGroup.setSerializable(false);
    panel.add(devicesGroup);
}

void ofApp::setupViews() {
    // The scene view fills the window's left 1024 x 848. It is multisampled at the driver's
    // maximum and has a depth buffer for the depth-tested point clouds.
    ofFbo::Settings s;
    s.width = 1024;
    s.height = 848;
    s.colorFormats = {GL_RGB8};
    s.useDepth = true;
    s.numSamples = ofGetGLLimits().maxSamples;
    s.minFilter = GL_LINEAR;
    s.maxFilter = GL_LINEAR;
    sceneFbo.allocate(s);

    cam.setupPerspective(false, 60, 0.1f, 1000, ofVec2f(0, 0));
    // The wheel and the right drag stop where the clip box is still in view: nearer than
    // half a metre the near plane cuts into what the camera looks at, and at 100 m the
    // default box is some 60 pixels tall (further out it shrinks to nothing, then passes
    // the far plane). The presets put the camera back at 6 m.
    cam.setDistanceLimits(0.5f, 100);
    // The camera starts 6 m along +z, where the 'z' preset also puts it.
    cam.setDistance(6);
    cam.setPosition(0, 0, 6);
}

// ---- One frame ----

void ofApp::update() {
    ofSetWindowTitle("Tamblor: " + ofToString(ofGetFrameRate(), 1));
    // This is set every frame, so toggling Half Fps takes effect on the next one.
    ofSetFrameRate(halfFps ? 15 : 30);

    // The panels line up rightwards from x = 1280; a disabled device does not advance x, so the
    // next enabled panel takes its place.
    float x = 1280;
    for (Device& d : devices) {
        // Every device is updated and its outputs sent whether or not its switch is on; the switch
        // only affects drawing and panel placement.
        d.pipeline->update(freeze);
        d.pipeline->gui.setPosition(x, 0);
        d.pipeline->clip = clip;
        d.pipeline->boxSize = boxSize;
        if (d.enabled) x += d.pipeline->gui.getWidth();
        updateDevice(d);
    }
    drawScene();
    if (topView) drawTopView();
    else topViewSender.reset();
}

void ofApp::updateDevice(Device& d) {
    KinectOpticalFlow& p = *d.pipeline;
    if (useSpout) {
        // Both senders are recreated if either is missing, named after the pipeline with
        // "-Position" and "-Velocity".
        if (!d.positionSender || !d.velocitySender) {
            d.positionSender = makeSender(p.getName() + "-Position");
            d.velocitySender = makeSender(p.getName() + "-Velocity");
        }
        d.positionSender->send(p.positionFbo.getTexture(), false, DXGI_FORMAT_R16G16B16A16_FLOAT);
        d.velocitySender->send(p.velocityFbo.getTexture(), false, DXGI_FORMAT_R16G16B16A16_FLOAT);
    } else {
        d.positionSender.reset();
        d.velocitySender.reset();
    }

    if (useGrpc) {
        // The address is read only when the client is made, so a change of Host or Port applies
        // after Grpc is turned off and on again.
        if (!d.client) d.client = Quenrath::TamblorTransmit::makeClient(host.get() + ":" + port.get());
        std::vector<uint8_t> depth, flow;
        // The && stops at a failed depth copy, so the flow is not read and nothing is sent for
        // this frame.
        if (copyPayload(p.depthCompressor.getBuffer(), "depth", depth) &&
            copyPayload(p.flowCompressor.getBuffer(), "flow", flow))
            d.client->send(p.getName(), depth, flow, p.position.get(), p.rotation.get(), p.boxSize);
    } else if (d.client) {
        // Turning Grpc off stops and drops the client.
        d.client->stop();
        d.client.reset();
    }
}

void ofApp::drawScene() {
    const ofVec3f box = boxSize;
    // The camera sets the viewport and matrices, so the frame buffer's default screen set-up is
    // skipped.
    sceneFbo.begin(false);
    ofClear(0, 0, 0, 1);
    cam.begin();
    ofDrawAxis(8);
    ofNoFill();
    // The box stands on y = 0: its centre is half its height up.
    ofDrawBox(ofVec3f(0, box.y / 2, 0), box.x, box.y, box.z);
    glPointSize(2);
    for (Device& d : devices) d.pipeline->drawPointCloud();
    cam.end();
    sceneFbo.end();
}

void ofApp::drawTopView() {
    const ofVec3f box = boxSize;
    // The frame buffer is reallocated whenever Orth. W or Orth. H change. It has no depth buffer.
    if (!topFbo.isAllocated() || topFbo.getWidth() != orthoWidth || topFbo.getHeight() != orthoHeight) {
        ofFbo::Settings s;
        s.width = orthoWidth;
        s.height = orthoHeight;
        s.colorFormats = {GL_RGB8};
        topFbo.allocate(s);
    }
    // This frames exactly the clip box from above: with the default 8 x 5 x 8 box, x and z span
    // -4..4 and depth runs 0..5 from an eye 5 m up, down to the floor.
    orthoProjection.makeOrthoMatrix(-box.x / 2, box.x / 2, box.z / 2, -box.z / 2, 0, box.y);
    orthoView.makeLookAtViewMatrix(ofVec3f(0, box.y, 0), ofVec3f(0, 0, 0), ofVec3f(0, 0, -1));

    topFbo.begin(false);
    ofClear(0, 0, 0, 1);
    glPointSize(float(topPointSize));
    // The pipelines draw with the caller's matrices, so both are loaded here instead of a camera.
    ofLoadIdentityMatrix();
    ofSetMatrixMode(OF_MATRIX_PROJECTION);
    ofLoadMatrix(orthoProjection);
    ofSetMatrixMode(OF_MATRIX_MODELVIEW);
    ofLoadMatrix(orthoView);
    for (Device& d : devices) d.pipeline->drawPointCloud();
    topFbo.end();

    if (!topViewSender) topViewSender = makeSender("TamblorTopView");
    topViewSender->send(topFbo.getTexture(), false, DXGI_FORMAT_B8G8R8A8_UNORM);
}

void ofApp::draw() {
    ofClear(0, 0);
    for (Device& d : devices)
        if (d.enabled) d.pipeline->draw();
    sceneFbo.draw(0, 0);
    // The top view is drawn over the scene's top-left corner at its own size, and the panel goes
    // on top of everything.
    if (topView) topFbo.draw(0, 0);
    panel.draw();
}

// ---- Keys ----

// The target goes back to the origin too: a pan moves it, and the camera's distance is
// measured from it, so a preset after a pan would otherwise look at the moved target.
void ofApp::cameraPreset(const ofVec3f& position, const ofVec3f& up) {
    cam.setTarget(ofVec3f(0, 0, 0));
    cam.setPosition(position);
    cam.lookAt(ofVec3f(0, 0, 0), up);
    cam.setDistance(6);
}

void ofApp::keyPressed(int key) {
    switch (key) {
        case ' ':
            // Each pipeline receives freeze on its next update.
            freeze = !freeze;
            break;
        case 'l':
        case 'L':
            panel.loadFromFile(BASE_SETTINGS);
            // Each pipeline keeps its own settings file beside the shared one.
            for (Device& d : devices) d.pipeline->gui.loadFromFile(d.pipeline->settingsFile);
            break;
        case 's':
        case 'S':
            panel.saveToFile(BASE_SETTINGS);
            for (Device& d : devices) d.pipeline->gui.saveToFile(d.pipeline->settingsFile);
            break;
        case 'x':
        case 'X':
            cameraPreset(ofVec3f(6, 0, 0), ofVec3f(0, 1, 0));
            break;
        case 'y':
        case 'Y':
            cameraPreset(ofVec3f(0, 6, 0), ofVec3f(0, 0, -1));
            break;
        case 'z':
        case 'Z':
            cameraPreset(ofVec3f(0, 0, 6), ofVec3f(0, 1, 0));
            break;
        case OF_KEY_F5:
            for (Device& d : devices) d.pipeline->reloadShaders();
            break;
        default:
            break;
    }
}
