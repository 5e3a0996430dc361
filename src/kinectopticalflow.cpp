#include "kinectopticalflow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "factories.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofQuaternion.h"
#include "shaderloader.h"

int oddMedianSize(int v) { return std::clamp(v / 2 * 2 + 1, 1, 9); }

namespace {

// Without a branch, so that the packing loop runs on vectors. A NaN passes the clamp,
// and its conversion to int is undefined: no flow instead.
inline unsigned char byteOf(float f) {
    const float v = f + 128.0f;
    const float clamped = std::min(std::max(v, 0.0f), 255.0f);
    return (unsigned char)(int)(std::isnan(v) ? 128.0f : clamped);
}

// Vectorised also where the compiler's cheap model would keep a loop of unknown length
// scalar.
__attribute__((optimize("vect-cost-model=dynamic"))) void packBytes(const float* __restrict f,
                                                                     unsigned char* __restrict b, size_t n) {
    for (size_t i = 0; i < n; ++i) b[i] = byteOf(f[i]);
}

}  // namespace

unsigned char flowByte(float f) { return byteOf(f); }

void packFlow(const ofFloatPixels& flow, ofPixels& bytes) {
    bytes.allocate(flow.getWidth(), flow.getHeight(), 2);
    // Both components of every pixel, in the order they lie.
    packBytes(flow.getData(), bytes.getData(), bytes.getWidth() * bytes.getHeight() * 2);
}

// ---- Construction -----------------------------------------------------------------

KinectOpticalFlow::KinectOpticalFlow()
    : clip(true),
      boxSize(8, 5, 8),
      intensity(100.0f),
      showVelocityArrow(false),
      showPointCloud(true),
      showVelocityMap(true),
      updateOnNewFrame(false),
      camDotThreshold(0.9f),
      depthDiffThreshold(0.1f),
      medianSize(3),
      useMedian(true),
      position(ofVec3f(0, 0, 0)),
      rotation(ofVec3f(0, 0, 0)),
      cur(0),
      pre(1),
      velOut(nullptr),
      posOut(nullptr) {
    name = "KinectV2";
    settingsFile = name + "-settings.xml";
}

// ---- Set-up -----------------------------------------------------------------------

void KinectOpticalFlow::setup() {
    reloadShaders();

    kinect = makeCaptureObject(DEPTH_DATA | IR_DATA);

    // One vertex per texel centre of a 512 x 424 image, row by row.
    std::vector<ofVec2f> grid2d;
    std::vector<ofVec3f> grid3d;
    grid2d.reserve(DEPTH_WIDTH * DEPTH_HEIGHT);
    grid3d.reserve(DEPTH_WIDTH * DEPTH_HEIGHT);
    for (int y = 0; y < DEPTH_HEIGHT; ++y) {
        for (int x = 0; x < DEPTH_WIDTH; ++x) {
            grid2d.emplace_back(x + 0.5f, y + 0.5f);
            grid3d.emplace_back(x + 0.5f, y + 0.5f, 0.0f);
        }
    }
    vbo2d.setVertexData(grid2d.data(), int(grid2d.size()), GL_STATIC_DRAW);
    vbo3d.setVertexData(grid3d.data(), int(grid3d.size()), GL_STATIC_DRAW);
    compaction.setup(DEPTH_WIDTH, DEPTH_HEIGHT);

    vel3dTex.allocate(DEPTH_WIDTH, DEPTH_HEIGHT, GL_RGBA16F);
    vel3dMedianTex.allocate(DEPTH_WIDTH, DEPTH_HEIGHT, GL_RGBA16F);
    pos3dTex.allocate(DEPTH_WIDTH, DEPTH_HEIGHT, GL_RGBA16F);
    pos3dMedianTex.allocate(DEPTH_WIDTH, DEPTH_HEIGHT, GL_RGBA16F);

    // Both depth images start cleared: the first 3-D pass compares the newest depth
    // with zero depth (no valid point) rather than with memory never written.
    const ofShortPixels& frontDepth = kinect->frameDepth[kinect->FRONT];
    ofShortPixels cleared;
    cleared.allocate(frontDepth.getWidth(), frontDepth.getHeight(), frontDepth.getNumChannels());
    cleared.set(0);
    depthTex[0].allocate(cleared);
    depthTex[1].allocate(cleared);

    params.setName(name);
    params.add(intensity.set("Intensity", intensity.get(), 0.0f, 256.0f));
    params.add(showPointCloud.set("Point Cloud", showPointCloud.get()));
    params.add(showVelocityArrow.set("Velocity Arrow", showVelocityArrow.get()));
    params.add(showVelocityMap.set("Velocity Map", showVelocityMap.get()));
    params.add(updateOnNewFrame.set("Update on New Frame", updateOnNewFrame.get()));
    params.add(camDotThreshold.set("Cam Dot", camDotThreshold.get(), 0.0f, 1.0f));
    params.add(depthDiffThreshold.set("Depth Diff. Th.", depthDiffThreshold.get(), 0.0f, 0.5f));
    params.add(useMedian.set("Use Median", useMedian.get()));
    params.add(medianSize.set("Median Size", medianSize.get(), 1, 9));
    params.add(position.set("Position", position.get(), ofVec3f(-10), ofVec3f(10)));
    params.add(rotation.set("Rotation", rotation.get(), ofVec3f(-180), ofVec3f(180)));
    params.add(opticalFlow.params);

    gui.setup(params, settingsFile, 1280, 0);
    gui.setName("K" + name);
    gui.loadFromFile(settingsFile);

    ofFbo::Settings settings;
    settings.width = DEPTH_WIDTH;
    settings.height = DEPTH_HEIGHT;
    settings.useDepth = false;
    settings.useStencil = false;
    settings.minFilter = GL_NEAREST;
    settings.maxFilter = GL_NEAREST;
    settings.colorFormats = {GL_RGBA16F};
    velocityFbo.allocate(settings);
    positionFbo.allocate(settings);
}

void KinectOpticalFlow::reloadShaders() {
    std::printf("load shader\n");
    opticalFlow.reloadShaders();
    loadShader(viewerShader, origin(), "shaders/pass.vert", "shaders/optical_flow_viewer.frag", "");
    loadShader(interpolationShader, origin(), "shaders/pass.vert", "shaders/interpolation.frag", "");
    loadShader(arrowShader, origin(), "shaders/arrow.vert", "shaders/arrow.frag", "shaders/arrow.geom");
    loadShader(p3dShader, origin(), "shaders/p3d.vert", "shaders/p3d.frag", "");
    loadComputeShader(posVel3dShader, origin(), "shaders/pos_vel_3d.comp");
    loadComputeShader(medianShader, origin(), "shaders/median.comp");
    loadComputeShader(mergeShader, origin(), "shaders/pos_vel_3d_merge.comp");
    loadShader(intensityShader, origin(), "shaders/intensity.vert", "shaders/intensity.frag", "");
    loadComputeShader(highLowShader, origin(), "shaders/depth_to_high_low.comp");
}

// ---- Frame update -----------------------------------------------------------------

void KinectOpticalFlow::update(bool freeze) {
    updateModelMatrix();

    // Written through the parameter, so the panel shows the size the filter uses.
    medianSize = oddMedianSize(medianSize.get());

    kinect->update();

    if (!(updateOnNewFrame.get() && !kinect->isFrameNew)) {
        if (freeze) {
            opticalFlow.calc();
        } else {
            opticalFlow.update(kinect->texIR);
            loadDepth();
            splitDepth();
            depthCompressor.compress(highLowTex);
            if (!flowRG8.isAllocated()) flowRG8.allocate(DEPTH_WIDTH, DEPTH_HEIGHT, 2);
            if (!flowPixels.isAllocated()) flowPixels.allocate(DEPTH_WIDTH, DEPTH_HEIGHT, 2);
            readBackFlow();
            packFlow(flowPixels, flowRG8);
            uploadFlowBytes();
            flowCompressor.compress(flowRG8Tex);
        }
    }

    computePosVel3d();
    filterMedian();
    copyOutputs();
    listPoints();
}

void KinectOpticalFlow::updateModelMatrix() { modelMatrix = sensorToWorld(rotation.get(), position.get()); }

ofMatrix4x4 sensorToWorld(const ofVec3f& rotation, const ofVec3f& position) {
    ofMatrix4x4 m;
    m.makeIdentityMatrix();
    ofQuaternion q;
    q.makeRotate(rotation.x, ofVec3f(1, 0, 0), rotation.y, ofVec3f(0, 1, 0), rotation.z, ofVec3f(0, 0, 1));
    m.rotate(q);
    m.translate(position);
    return m;
}

void KinectOpticalFlow::loadDepth() {
    const ofShortPixels& frontDepth = kinect->frameDepth[kinect->FRONT];
    if (!frontDepth.isAllocated()) return;
    std::swap(cur, pre);
    if (!depthTex[cur].isAllocated()) depthTex[cur].allocate(frontDepth);
    depthTex[cur].loadData(frontDepth);
}

void KinectOpticalFlow::splitDepth() {
    ofTexture& texDepth = kinect->texDepth;
    if (!highLowTex.isAllocated())
        highLowTex.allocate(int(texDepth.getWidth()), int(texDepth.getHeight()), GL_RG8);
    highLowShader.begin();
    texDepth.bindAsImage(0, GL_READ_ONLY);
    highLowTex.bindAsImage(1, GL_WRITE_ONLY);
    highLowShader.dispatchCompute(ofGetComputeGroupCount(texDepth.getWidth(), WORK_GROUP_SIZE),
                                  ofGetComputeGroupCount(texDepth.getHeight(), WORK_GROUP_SIZE), 1);
    highLowShader.end();
    // The compressor samples highLowTex.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void KinectOpticalFlow::readBackFlow() {
    // The flow's last pass ended with a barrier that covers this read-back.
    ofTexture& flow = opticalFlow.getFlowTexture();
    const GLenum target = flow.getTextureData().textureTarget;
    ofSetPixelStoreiAlignment(GL_PACK_ALIGNMENT, flowPixels.getBytesStride());
    glBindTexture(target, flow.getTextureData().textureID);
    glGetTexImage(target, 0, GL_RG, GL_FLOAT, flowPixels.getData());
    glBindTexture(target, 0);
}

void KinectOpticalFlow::uploadFlowBytes() {
    if (!flowRG8Tex.isAllocated())
        flowRG8Tex.allocate(int(flowRG8.getWidth()), int(flowRG8.getHeight()), GL_RG8);
    flowRG8Tex.loadData(flowRG8.getData(), int(flowRG8.getWidth()), int(flowRG8.getHeight()), GL_RG,
                        GL_UNSIGNED_BYTE);
}

void KinectOpticalFlow::computePosVel3d() {
    pointsListed = false;
    posVel3dShader.begin();
    posVel3dShader.setUniformMatrix4f("model_mat", modelMatrix);
    posVel3dShader.setUniform3f("box_size", boxSize);
    posVel3dShader.setUniform1i("clip", clip ? 1 : 0);
    posVel3dShader.setUniform1f("scale", 65535.0f);
    posVel3dShader.setUniform1f("cam_dot_threshold", camDotThreshold.get());
    posVel3dShader.setUniform1f("depth_diff_threshold", depthDiffThreshold.get());
    opticalFlow.getFlowTexture().bindAsImage(0, GL_READ_ONLY);
    vel3dTex.bindAsImage(1, GL_WRITE_ONLY);
    pos3dTex.bindAsImage(2, GL_WRITE_ONLY);
    posVel3dShader.setUniformTexture("pre_depth_tex", depthTex[pre], 0);
    posVel3dShader.setUniformTexture("depth_tex", depthTex[cur], 1);
    posVel3dShader.dispatchCompute(16, 14, 1);
    posVel3dShader.end();
    // The median loads both images; the copies and the views sample them.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
}

void KinectOpticalFlow::filterMedian() {
    pointsListed = false;
    if (!useMedian.get()) {
        posOut = &pos3dTex;
        velOut = &vel3dTex;
        return;
    }
    // The velocity decides, the position follows.
    medianShader.begin();
    medianShader.setUniform1i("win_size", medianSize.get());
    vel3dTex.bindAsImage(0, GL_READ_ONLY);
    vel3dMedianTex.bindAsImage(1, GL_WRITE_ONLY);
    pos3dTex.bindAsImage(2, GL_READ_ONLY);
    pos3dMedianTex.bindAsImage(3, GL_WRITE_ONLY);
    medianShader.dispatchCompute(16, 14, 1);
    medianShader.end();
    // The copies and the views sample the results.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    posOut = &pos3dMedianTex;
    velOut = &vel3dMedianTex;
}

void KinectOpticalFlow::copyOutputs() {
    copyInto(*posOut, positionFbo);
    copyInto(*velOut, velocityFbo);
}

// The lists hold what the point and arrow programs show; a program that did not link
// leaves the draw to the framework's own shader, which shows every point, so such a draw
// takes every point.
bool KinectOpticalFlow::drawsListedPoints() const {
    return compactPoints && compaction.isReady() && showPointCloud.get() && p3dShader.isLoaded();
}
bool KinectOpticalFlow::drawsListedArrows() const {
    return compactPoints && compaction.isReady() && showVelocityArrow.get() && arrowShader.isLoaded();
}

// The scene view and the top view draw the same cloud from the images of one update, so
// the lists are made once here; drawPointCloud lists again only when the images changed
// since, or it needs the arrows and they were not listed.
void KinectOpticalFlow::listPoints() { listPoints(drawsListedArrows()); }

void KinectOpticalFlow::listPoints(bool withArrows) {
    pointsListed = false;
    if (!opticalFlow.hasOutput || !posOut || !(drawsListedPoints() || withArrows)) return;
    compaction.compact(opticalFlow.fbos[opticalFlow.cur].getTexture(), *posOut, *velOut, withArrows);
    pointsListed = true;
    arrowsListed = withArrows;
}

void KinectOpticalFlow::copyInto(const ofTexture& image, ofFbo& fbo) {
    // A full-size copy, alpha included: drawn in white without blending at the frame
    // buffer's size, which covers it (so no clear). Where size and format agree, that
    // draw gives the texels as they are, and copying them does the same without drawing.
    if (image.copyTo(fbo.getTexture())) return;
    fbo.begin();
    ofSetColor(255);
    ofDisableBlendMode();
    image.draw(0, 0, fbo.getWidth(), fbo.getHeight());
    fbo.end();
}

// ---- Views ------------------------------------------------------------------------

void KinectOpticalFlow::draw() {
    if (!opticalFlow.hasOutput) return;
    ofDisableBlendMode();

    ofTexture& current = opticalFlow.fbos[opticalFlow.cur].getTexture();
    ofTexture& previous = opticalFlow.fbos[opticalFlow.pre].getTexture();
    intensityShader.begin();
    intensityShader.setUniform1f("intensity", intensity.get());
    intensityShader.setUniformTexture("tex", current, 0);
    current.draw(1024, 0, 256, 212);
    intensityShader.setUniformTexture("tex", previous, 0);
    previous.draw(1024, 212, 256, 212);
    intensityShader.end();

    if (showVelocityMap.get()) {
        ofSetColor(255);
        ofTexture& flow = opticalFlow.getFlowTexture();
        viewerShader.begin();
        viewerShader.setUniformTexture("tex", flow, 0);
        flow.draw(1024, 424, flow.getWidth() / 2, flow.getHeight() / 2);
        viewerShader.end();
    }

    gui.draw();
}

void KinectOpticalFlow::drawPointCloud() {
    // posOut is set by the update that gave the flow its first output.
    if (!opticalFlow.hasOutput || !posOut) return;
    ofFill();
    ofEnableDepthTest();

    const ofTexture& current = opticalFlow.fbos[opticalFlow.cur].getTexture();
    const bool listedPoints = drawsListedPoints(), listedArrows = drawsListedArrows();
    if (!pointsListed || (listedArrows && !arrowsListed)) listPoints(listedArrows);

    if (showPointCloud.get()) {
        p3dShader.begin();
        p3dShader.setUniform1f("intensity", intensity.get());
        p3dShader.setUniformTexture("tex", current, 0);
        p3dShader.setUniformTexture("pos3d_tex", *posOut, 1);
        if (listedPoints) compaction.drawPoints(vbo3d);
        else vbo3d.draw(GL_POINTS, 0, vbo3d.getNumVertices());
        p3dShader.end();
    }

    // The arrows go over the points whatever their depth.
    glClear(GL_DEPTH_BUFFER_BIT);

    if (showVelocityArrow.get()) {
        arrowShader.begin();
        arrowShader.setUniformTexture("pos3d_tex", *posOut, 0);
        arrowShader.setUniformTexture("vel3d_tex", *velOut, 1);
        if (listedArrows) compaction.drawArrows(vbo2d);
        else vbo2d.draw(GL_POINTS, 0, vbo2d.getNumVertices());
        arrowShader.end();
    }

    ofDisableDepthTest();
}
