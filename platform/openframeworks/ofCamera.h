// ofCamera: a perspective camera with a position, an orientation and a look-at. begin()
// loads its projection and view into the renderer's matrix stack for a viewport (an
// empty one means the current viewport); end() restores what was there.
#pragma once

#include "ofGraphics.h"
#include "ofMatrix4x4.h"
#include "ofVectorMath.h"

class ofCamera {
public:
    virtual ~ofCamera() = default;

    // vFlip turns the picture upside down (as for a window whose y grows downwards).
    void setupPerspective(bool vFlip = true, float fov = 60, float nearDist = 0, float farDist = 0,
                          const ofVec2f& lensOffset = ofVec2f(0, 0));
    void setFov(float fov) { fov_ = fov; }
    void setNearClip(float n) { near_ = n; }
    void setFarClip(float f) { far_ = f; }
    void setVFlip(bool flip) { vFlip_ = flip; }
    float getFov() const { return fov_; }
    float getNearClip() const { return near_; }
    float getFarClip() const { return far_; }
    bool isVFlipped() const { return vFlip_; }

    virtual void setPosition(const ofVec3f& p);
    void setPosition(float x, float y, float z) { setPosition(ofVec3f(x, y, z)); }
    ofVec3f getPosition() const { return position_; }
    // Turns the camera to look at `target` with `up`.
    virtual void lookAt(const ofVec3f& target, const ofVec3f& up = ofVec3f(0, 1, 0));
    ofQuaternion getOrientationQuat() const { return orientation_; }
    void setOrientation(const ofQuaternion& q) { orientation_ = q; }
    ofVec3f getLookAtDir() const;   // -z of the camera
    ofVec3f getUpDir() const;       // +y of the camera
    ofVec3f getSideDir() const;     // +x of the camera

    virtual void begin(const ofRectangle& viewport = ofRectangle());
    virtual void end();

    ofMatrix4x4 getProjectionMatrix(const ofRectangle& viewport) const;
    ofMatrix4x4 getModelViewMatrix() const;

protected:
    ofVec3f position_{0, 0, 0};
    ofQuaternion orientation_;
    float fov_ = 60, near_ = 0, far_ = 0;
    ofVec2f lensOffset_{0, 0};
    bool vFlip_ = false;
    bool active_ = false;
    ofRectangle savedViewport_;
};
