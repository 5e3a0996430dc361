/*
 * Adds a target point and mouse control to the camera. enableMouseInput registers four handlers on
 * the global core events after the application. A press inside the area saved by the last begin
 * records the button and point. Each drag turns the motion since the last point into an orbit,
 * zoom or pan, chosen by the button. A release ends the drag, and the wheel zooms. Distance
 * changes move the camera along its own +z axis from the target without turning it.
 */
#include "ofEasyCam.h"

#include <algorithm>
#include <cmath>

ofEasyCam::ofEasyCam() { enableMouseInput(); }

ofEasyCam::ofEasyCam(const ofEasyCam& other)
    : ofCamera(other), target_(other.target_), area_(other.area_), haveArea_(other.haveArea_) {
    // Listeners are registered for this object's own address, not copied; the drag state starts
    // idle.
    if (other.mouseInput_) enableMouseInput();
}

ofEasyCam& ofEasyCam::operator=(const ofEasyCam& other) {
    if (this == &other) return *this;
    ofCamera::operator=(other);
    target_ = other.target_;
    area_ = other.area_;
    haveArea_ = other.haveArea_;
    // A drag under way is dropped, since last_ is not copied.
    dragButton_ = -1;
    if (other.mouseInput_) enableMouseInput();
    else disableMouseInput();
    return *this;
}

// Removing the listeners here keeps the events from calling into a destroyed camera.
ofEasyCam::~ofEasyCam() { disableMouseInput(); }

void ofEasyCam::enableMouseInput() {
    if (mouseInput_) return;
    ofCoreEvents& e = ofEvents();
    // remove must pass this same priority, or the listener is not found.
    e.mousePressed.add(this, &ofEasyCam::onMousePressed, OF_EVENT_ORDER_AFTER_APP);
    e.mouseDragged.add(this, &ofEasyCam::onMouseDragged, OF_EVENT_ORDER_AFTER_APP);
    e.mouseReleased.add(this, &ofEasyCam::onMouseReleased, OF_EVENT_ORDER_AFTER_APP);
    e.mouseScrolled.add(this, &ofEasyCam::onMouseScrolled, OF_EVENT_ORDER_AFTER_APP);
    mouseInput_ = true;
}

void ofEasyCam::disableMouseInput() {
    if (!mouseInput_) return;
    ofCoreEvents& e = ofEvents();
    e.mousePressed.remove(this, &ofEasyCam::onMousePressed, OF_EVENT_ORDER_AFTER_APP);
    e.mouseDragged.remove(this, &ofEasyCam::onMouseDragged, OF_EVENT_ORDER_AFTER_APP);
    e.mouseReleased.remove(this, &ofEasyCam::onMouseReleased, OF_EVENT_ORDER_AFTER_APP);
    e.mouseScrolled.remove(this, &ofEasyCam::onMouseScrolled, OF_EVENT_ORDER_AFTER_APP);
    mouseInput_ = false;
    dragButton_ = -1;
}

void ofEasyCam::setDistance(float distance) {
    // Rejects zero, negative, NaN (it fails the > test) and infinite distances.
    if (!(distance > 0) || !std::isfinite(distance)) return;
    setPosition(target_ + (orientation_ * ofVec3f(0, 0, 1)) * distance);
}

float ofEasyCam::getDistance() const { return position_.distance(target_); }

void ofEasyCam::begin(const ofRectangle& viewport) {
    area_ = viewport.isEmpty() ? ofGetCurrentViewport() : viewport;
    // An empty current viewport leaves haveArea_ false, and inArea then accepts every point.
    haveArea_ = !area_.isEmpty();
    ofCamera::begin(viewport);
}

void ofEasyCam::onMousePressed(ofMouseEventArgs& m) {
    // Only one drag at a time: a second button pressed during a drag is ignored.
    if (dragButton_ >= 0 || !inArea(m.x, m.y)) return;
    dragButton_ = m.button;
    last_.set(m.x, m.y);
}

void ofEasyCam::onMouseDragged(ofMouseEventArgs& m) {
    if (dragButton_ < 0) return;
    float dx = m.x - last_.x, dy = m.y - last_.y;
    last_.set(m.x, m.y);
    switch (dragButton_) {
        case OF_MOUSE_BUTTON_LEFT: orbit(dx, dy); break;
        // exp keeps the factor positive: dy 10 gives about 1.105, 10.5% farther; dy -10 gives
        // about 0.905.
        case OF_MOUSE_BUTTON_RIGHT: zoom(std::exp(dy * 0.01f)); break;
        case OF_MOUSE_BUTTON_MIDDLE: pan(dx, dy); break;
        default: break;
    }
}

void ofEasyCam::onMouseReleased(ofMouseEventArgs& m) {
    // Releasing any other button leaves the drag going.
    if (m.button == dragButton_) dragButton_ = -1;
}

void ofEasyCam::onMouseScrolled(ofMouseEventArgs& m) {
    if (!inArea(m.x, m.y)) return;
    // scrollY 1 scales the distance by 0.9, scrollY -2 by about 1.235.
    zoom(std::pow(0.9f, m.scrollY));
}

// Turns the camera about the target: a horizontal drag about the camera's up axis, a
// vertical one about its side axis, so the scene follows the pointer.
void ofEasyCam::orbit(float dx, float dy) {
    // A 10-pixel drag right turns -4 degrees about the up axis.
    ofQuaternion yaw(-dx * kOrbitDegreesPerPixel, getUpDir());
    ofQuaternion pitch(-dy * kOrbitDegreesPerPixel, getSideDir());
    // Both axes come from the orientation before this turn.
    ofQuaternion turn = yaw * pitch;
    // The offset from the target and the orientation turn by the same rotation, so the camera
    // keeps facing the target.
    position_ = target_ + turn * (position_ - target_);
    orientation_ = turn * orientation_;
}

void ofEasyCam::setDistanceLimits(float nearest, float farthest) {
    // Rejects nearest not above 0 (NaN too) and farthest below nearest; equal limits are allowed.
    if (!(nearest > 0) || !(farthest >= nearest)) return;
    minDistance_ = nearest;
    maxDistance_ = farthest;
}

void ofEasyCam::zoom(float factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    const float d = getDistance();
    // Bounded by the limits, or by where the camera already is when that lies outside them.
    const float lo = std::min(minDistance_, d), hi = std::max(maxDistance_, d);
    setDistance(std::min(std::max(d * factor, lo), hi));
}

// Moves camera and target so the point under the pointer stays under it at the
// target's depth.
void ofEasyCam::pan(float dx, float dy) {
    float height = haveArea_ && area_.height > 0 ? area_.height : float(ofGetViewportHeight());
    if (height <= 0) height = 1000;   // not drawn yet: any scale will do
    // Visible world height at the target's depth over pixel height: distance 10, fov 60, 1000
    // pixels gives about 0.0115 per pixel.
    float worldPerPixel = 2 * getDistance() * std::tan(fov_ * 0.5f * float(M_PI) / 180.0f) / height;
    ofVec3f shift = (getSideDir() * -dx + getUpDir() * dy) * worldPerPixel;
    target_ += shift;
    position_ += shift;
}
