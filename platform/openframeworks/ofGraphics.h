// The programmable renderer's state and immediate drawing: the matrix stack, the
// viewport, the drawing style (colour, fill, blending, line width), clearing, and a few
// shapes. Every draw sets the matrix uniforms "modelViewMatrix", "projectionMatrix" and
// "modelViewProjectionMatrix" on the program in use: the program bound with
// ofShader::begin, or else the framework's own colour or texture program. Vertex
// attributes sit at 0 position, 1 color, 2 normal, 3 texCoord.
// While a frame buffer is bound the projection is flipped in y (and the winding with
// it), so that texel row 0 of the frame buffer's texture is the top of the picture.
#pragma once

#include "ofConstants.h"
#include "ofMatrix4x4.h"
#include "ofVectorMath.h"

struct ofRectangle {
    float x = 0, y = 0, width = 0, height = 0;
    ofRectangle() = default;
    ofRectangle(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
    bool isEmpty() const { return width == 0 && height == 0; }
    bool inside(float px, float py) const { return px >= x && py >= y && px <= x + width && py <= y + height; }
};

struct ofColor {
    unsigned char r = 255, g = 255, b = 255, a = 255;
    ofColor() = default;
    ofColor(int r_, int g_, int b_, int a_ = 255)
        : r((unsigned char)r_), g((unsigned char)g_), b((unsigned char)b_), a((unsigned char)a_) {}
    explicit ofColor(int gray, int a_ = 255) : ofColor(gray, gray, gray, a_) {}
};

struct ofStyle {
    ofColor color;
    bool fill = true;
    ofBlendMode blendMode = OF_BLENDMODE_ALPHA;
    float lineWidth = 1;
};

// Matrices.
void ofSetMatrixMode(ofMatrixMode mode);
void ofLoadIdentityMatrix();
void ofLoadMatrix(const ofMatrix4x4& m);
void ofMultMatrix(const ofMatrix4x4& m);
void ofPushMatrix();
void ofPopMatrix();
void ofTranslate(float x, float y, float z = 0);
void ofTranslate(const ofVec3f& p);
void ofRotateDeg(float degrees, float x, float y, float z);
void ofScale(float x, float y, float z = 1);
ofMatrix4x4 ofGetCurrentMatrix(ofMatrixMode mode);
// The projection as the shaders receive it (flipped while a frame buffer is bound).
ofMatrix4x4 ofGetCurrentOrientedProjection();

// Viewport in pixels of the current target, (0, 0) at its top left.
void ofViewport(float x, float y, float w, float h);
void ofViewport(const ofRectangle& r);
ofRectangle ofGetCurrentViewport();
int ofGetViewportWidth();
int ofGetViewportHeight();
// Screen set-up: orthographic, pixel (0, 0) at the top-left corner, y growing downwards,
// for the current viewport.
void ofSetupScreen();
void ofSetupScreenOrtho(float width = -1, float height = -1, float nearDist = -1, float farDist = 1);

// Style.
void ofSetColor(int r, int g, int b, int a = 255);
void ofSetColor(int gray);
void ofSetColor(const ofColor& c);
ofColor ofGetColor();
void ofFill();
void ofNoFill();
bool ofGetFill();
void ofEnableBlendMode(ofBlendMode mode);
void ofDisableBlendMode();
void ofEnableAlphaBlending();
void ofDisableAlphaBlending();
ofBlendMode ofGetBlendMode();
void ofSetLineWidth(float width);
void ofPushStyle();
void ofPopStyle();
ofStyle ofGetStyle();
void ofSetStyle(const ofStyle& style);
void ofEnableDepthTest();
void ofDisableDepthTest();

// Clearing: colour components on a 0..255 scale; clears colour, depth and stencil.
void ofClear(float r, float g, float b, float a = 0);
void ofClear(float brightness, float a = 0);
void ofBackground(int r, int g, int b, int a = 255);
void ofBackground(int brightness);

// Shapes, in the current style.
void ofDrawLine(const ofVec3f& a, const ofVec3f& b);
void ofDrawLine(float x1, float y1, float x2, float y2);
void ofDrawRectangle(float x, float y, float w, float h);
void ofDrawBox(float x, float y, float z, float w, float h, float d);
void ofDrawBox(const ofVec3f& centre, float w, float h, float d);
void ofDrawBox(const ofVec3f& centre, float size);
void ofDrawBox(float size);
// The x (red), y (green) and z (blue) axes from the origin, `size` long.
void ofDrawAxis(float size);

namespace ofRendererDetail {
// Used by the framework's classes: the program in use for drawing (0 while none
// is bound by the application), the frame-buffer nesting and the drawing of
// vertex arrays with the matrix uniforms set.
void setUserProgram(GLuint program);
GLuint userProgram();
void pushFboTarget(int width, int height);
void popFboTarget();
bool renderingToFbo();
// Saves and restores the viewport and the model-view and projection matrices.
void pushView();
void popView();
// Whether a quad, its corners given as xyz in the order top left, top right, bottom left,
// bottom right, lands in the current matrices and viewport on whole pixels of the target,
// unrotated, spanning `columns` x `rows` pixels: one pixel per texel of a picture that size.
bool coversPixelsOneToOne(const float* corners, float columns, float rows);
// Binds the program to draw with and sets its matrix uniforms; `textured` selects the
// framework's texture program when the application has bound none, and `fetchTexels`
// makes that program read the texel under each pixel instead of filtering (for draws
// that cover pixels one to one).
GLuint prepareDraw(bool textured, bool usingColors = false, bool fetchTexels = false);
void finishDraw();
// Immediate geometry: positions (xyz), optional texture coordinates (st) and colours.
void drawArrays(GLenum mode, const float* positions, int count, const float* texCoords = nullptr,
                const float* colors = nullptr, bool fetchTexels = false);
void setupForWindow(int width, int height);   // called by the main loop before draw
void releaseGL();                             // the current context's, before it is destroyed
}  // namespace ofRendererDetail
