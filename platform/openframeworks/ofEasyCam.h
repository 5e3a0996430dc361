// ofEasyCam: a camera that orbits a target and is driven with the mouse: a left drag
// orbits, a right drag or the wheel zooms (changes the distance to the target), a
// middle drag pans (moves camera and target together). Zooming keeps the distance within
// the limits set (by default only above 1 mm). It listens to the window's
// mouse events after the application, so the panels, which listen before it, take the
// presses that land on them. A drag starts only inside the viewport of the last begin.
#pragma once

#include <limits>

#include "ofCamera.h"
#include "ofEvents.h"

class ofEasyCam : public ofCamera {
public:
    ofEasyCam();
    ofEasyCam(const ofEasyCam& other);
    ofEasyCam& operator=(const ofEasyCam& other);
    ~ofEasyCam() override;

    // Places the camera `distance` from the target along its own back (+z) axis.
    void setDistance(float distance);
    float getDistance() const;
    void setTarget(const ofVec3f& target) { target_ = target; }
    // The nearest and farthest distance the wheel and the right drag zoom to. A zoom never
    // takes the camera further out of them; from outside (a distance set directly), it
    // can come back in. setDistance itself is not bound by them.
    void setDistanceLimits(float nearest, float farthest);
    float getMinDistance() const { return minDistance_; }
    float getMaxDistance() const { return maxDistance_; }
    ofVec3f getTarget() const { return target_; }

    void enableMouseInput();
    void disableMouseInput();
    bool getMouseInputEnabled() const { return mouseInput_; }

    void begin(const ofRectangle& viewport = ofRectangle()) override;

    // Degrees of orbit per pixel of drag.
    static constexpr float kOrbitDegreesPerPixel = 0.4f;

private:
    void onMousePressed(ofMouseEventArgs& m);
    void onMouseDragged(ofMouseEventArgs& m);
    void onMouseReleased(ofMouseEventArgs& m);
    void onMouseScrolled(ofMouseEventArgs& m);
    bool inArea(float x, float y) const { return !haveArea_ || area_.inside(x, y); }
    void orbit(float dx, float dy);
    void zoom(float factor);
    void pan(float dx, float dy);

    ofVec3f target_{0, 0, 0};
    ofRectangle area_;
    bool haveArea_ = false;
    int dragButton_ = -1;
    ofVec2f last_;
    bool mouseInput_ = false;
    float minDistance_ = 1e-3f;
    float maxDistance_ = std::numeric_limits<float>::infinity();
};
