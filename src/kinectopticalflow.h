// KinectOpticalFlow: one depth sensor's GPU pipeline. Each frame it takes the sensor's
// newest depth and infrared images, computes the infrared optical flow, the 3-D position
// and velocity of every depth pixel inside the clip box (optionally median-filtered)
// and the BC5 payloads of the depth and of the flow, and copies the 3-D images into
// positionFbo and velocityFbo. It draws its previews, point cloud and own panel when
// asked; it opens no window and sends nothing itself. Main thread only, GL context current.
#pragma once

#include <memory>
#include <string>

#include "ofFbo.h"
#include "ofMatrix4x4.h"
#include "ofParameter.h"
#include "ofParameterGroup.h"
#include "ofPixels.h"
#include "ofShader.h"
#include "ofTexture.h"
#include "ofVbo.h"
#include "ofVectorMath.h"
#include "ofxopticalflow.h"
#include "ofxPanel.h"
#include "ofxZVKinectV2.h"
#include "pointcompaction.h"
#include "texturecompressor.h"

class KinectOpticalFlow {
public:
    // Builds both compressors, which link their programs: needs the GL context.
    KinectOpticalFlow();

    // Loads the shaders, opens the sensor (a failure leaves it idle and the rest goes
    // on), builds the point grids, allocates the images and output frame buffers, and
    // sets up and loads the panel from settingsFile.
    void setup();
    // One frame: model matrix, capture, input stage (only the flow of the held pair
    // with `freeze`), 3-D pass, median, output copies, the point lists.
    void update(bool freeze);
    // Previews of the flow's input pair and the colour view of the flow in the column
    // x = 1024..1280, then the panel. Nothing before the flow's first output.
    void draw();
    // The point cloud and the velocity arrows in the caller's camera or matrices.
    void drawPointCloud();
    // Prints "load shader", reloads the optical flow's programs and then the nine here.
    void reloadShaders();
    std::string getName() { return name; }

    TextureCompressorGPU depthCompressor;
    TextureCompressorGPU flowCompressor;
    bool clip;
    ofVec3f boxSize;
    std::string name;
    std::string settingsFile;
    ofShader highLowShader;
    ofShader viewerShader;
    ofShader arrowShader;
    ofShader interpolationShader;
    ofxOpticalFlow opticalFlow;
    ofxPanel gui;
    ofVbo vbo2d;
    ofVbo vbo3d;
    ofParameter<float> intensity;
    ofParameter<bool> showVelocityArrow;
    ofParameter<bool> showPointCloud;
    ofParameter<bool> showVelocityMap;
    ofParameter<bool> updateOnNewFrame;
    ofParameter<float> camDotThreshold;
    ofParameter<float> depthDiffThreshold;
    ofParameter<int> medianSize;
    ofParameter<bool> useMedian;
    ofParameter<ofVec3f> position;
    ofParameter<ofVec3f> rotation;
    ofMatrix4x4 modelMatrix;
    ofParameterGroup params;
    std::shared_ptr<ofxZVKinectV2> kinect;
    ofTexture depthTex[2];
    int cur;
    int pre;
    ofShader p3dShader;
    ofTexture vel3dTex;
    ofTexture vel3dMedianTex;
    ofTexture* velOut;
    ofTexture pos3dTex;
    ofTexture pos3dMedianTex;
    ofTexture* posOut;
    ofShader posVel3dShader;
    ofShader medianShader;
    ofShader mergeShader;
    ofShader intensityShader;
    ofFbo positionFbo;
    ofFbo velocityFbo;
    ofTexture highLowTex;
    ofPixels flowRG8;
    ofTexture flowRG8Tex;
    ofFloatPixels flowPixels;

    // drawPointCloud sends the draws only the points that can show (the same picture);
    // off, every point of the grids is drawn, as tests and benchmarks compare.
    bool compactPoints = true;
    PointCompaction compaction;
    bool pointsListed = false;   // the lists are those of the images as they are now
    bool arrowsListed = false;   // and they include the arrows

    // The steps of update, in the order it runs them (public for the benchmark):
    void updateModelMatrix();   // from "Rotation" and "Position"
    void loadDepth();           // the capture's depth becomes depthTex[cur]
    void splitDepth();          // texDepth into highLowTex (low, high bytes)
    void readBackFlow();        // the level-0 flow into flowPixels
    void uploadFlowBytes();     // flowRG8 into flowRG8Tex
    void computePosVel3d();     // pos3dTex, vel3dTex
    void filterMedian();        // the median images with "Use Median", then posOut, velOut
    void copyOutputs();         // posOut, velOut into positionFbo, velocityFbo
    void listPoints();          // the point lists of posOut, velOut for drawPointCloud
    void listPoints(bool withArrows);   // withArrows only where drawsListedArrows()
    bool drawsListedPoints() const;     // drawPointCloud takes its points from the lists
    bool drawsListedArrows() const;     // and its arrows
    static void copyInto(const ofTexture& image, ofFbo& fbo);

    // This header's absolute path as the compiler records it: the stages' origin.
    static const char* origin() { return __FILE__; }
};

// The sensor's model matrix, sensor to world: a rotation of `rotation` degrees about x,
// then y, then z (fixed axes), then a translation by `position` (metres).
ofMatrix4x4 sensorToWorld(const ofVec3f& rotation, const ofVec3f& position);

// The window size the median runs with for a "Median Size" of v: the odd number v / 2 * 2
// + 1, limited to 1..9 (the filter holds nine samples per row; a settings file may hold
// more than the panel allows).
int oddMedianSize(int v);

// One flow component in pixels per frame as a payload byte: f + 128, clamped to 0..255,
// truncated; a NaN gives 128, the byte of no flow.
unsigned char flowByte(float f);
// Packs both components of every pixel of `flow` (two floats) into `bytes` (two bytes,
// allocated with the same size).
void packFlow(const ofFloatPixels& flow, ofPixels& bytes);
