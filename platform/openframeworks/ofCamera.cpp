/*
 * Holds a camera's position, orientation quaternion, field of view, clip distances, lens offset
 * and flip, and turns them into matrices. The view matrix is the inverse of the camera's world
 * transform (translation times rotation). The projection is a perspective for the viewport's
 * aspect. begin pushes the renderer's view state, sets the viewport and loads both matrices; end
 * pops it, and a begin while active ends the earlier one first.
 */
#include "ofCamera.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

void ofCamera::setupPerspective(bool vFlip, float fov, float nearDist, float farDist, const ofVec2f& lensOffset) {
    vFlip_ = vFlip;
    fov_ = fov;
    near_ = nearDist;
    far_ = farDist;
    lensOffset_ = lensOffset;
}

void ofCamera::setPosition(const ofVec3f& p) { position_ = p; }

void ofCamera::lookAt(const ofVec3f& target, const ofVec3f& up) {
    glm::vec3 dir = glm::vec3(target) - glm::vec3(position_);
    // A target at the camera's own position gives no direction, so the orientation is left as it
    // was.
    if (glm::length(dir) == 0) return;
    dir = glm::normalize(dir);
    glm::vec3 u = glm::vec3(up);
    // An up vector along the view direction has no side: keep the current orientation's.
    if (glm::length(glm::cross(dir, u)) < 1e-6f) u = glm::vec3(getUpDir());
    orientation_ = ofQuaternion(glm::quatLookAt(dir, glm::normalize(u)));
}

ofVec3f ofCamera::getLookAtDir() const { return orientation_ * ofVec3f(0, 0, -1); }
ofVec3f ofCamera::getUpDir() const { return orientation_ * ofVec3f(0, 1, 0); }
ofVec3f ofCamera::getSideDir() const { return orientation_ * ofVec3f(1, 0, 0); }

ofMatrix4x4 ofCamera::getModelViewMatrix() const {
    glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(position_)) * glm::toMat4(orientation_.glm());
    return ofMatrix4x4(glm::inverse(world));
}

ofMatrix4x4 ofCamera::getProjectionMatrix(const ofRectangle& viewport) const {
    // A viewport with zero height gets aspect 1 instead of dividing by zero.
    float aspect = viewport.height > 0 ? viewport.width / viewport.height : 1.0f;
    // The default clips of 0 become 0.1 and 10000; a far clip not beyond the near one, say far 5
    // with near 10, is also replaced by 10000.
    float n = near_ > 0 ? near_ : 0.1f;
    float f = far_ > n ? far_ : 10000.0f;
    ofMatrix4x4 p;
    p.makePerspectiveMatrix(fov_, aspect, n, f);
    glm::mat4 m = p.glm();
    // Applied after projection, so the image shifts by minus the offset in normalized device
    // coordinates: x offset 0.1 moves it 0.1 left.
    if (lensOffset_.x != 0 || lensOffset_.y != 0)
        m = glm::translate(glm::mat4(1.0f), glm::vec3(-lensOffset_.x, -lensOffset_.y, 0)) * m;
    // Applied last, mirroring y of the whole projected image.
    if (vFlip_) m = glm::scale(glm::mat4(1.0f), glm::vec3(1, -1, 1)) * m;
    return ofMatrix4x4(m);
}

void ofCamera::begin(const ofRectangle& viewport) {
    // Ending first keeps each push matched by one pop.
    if (active_) end();
    ofRendererDetail::pushView();
    ofRectangle vp = viewport.isEmpty() ? ofGetCurrentViewport() : viewport;
    ofViewport(vp);
    ofSetMatrixMode(OF_MATRIX_PROJECTION);
    ofLoadMatrix(getProjectionMatrix(vp));
    ofSetMatrixMode(OF_MATRIX_MODELVIEW);
    ofLoadMatrix(getModelViewMatrix());
    active_ = true;
}

void ofCamera::end() {
    // An end without a begin pops nothing.
    if (!active_) return;
    ofRendererDetail::popView();
    active_ = false;
}
