/*
 * Builds ofQuaternion rotations and ofMatrix4x4 transforms on top of glm. The projection builders
 * fill the matrix in double precision and convert it to float once at the end. rotate, translate
 * and scale multiply the new transform on the left, so it takes effect after what the matrix
 * already does.
 */
#include "ofMatrix4x4.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

// ---- ofQuaternion ----

void ofQuaternion::makeRotate(float angleDeg, const ofVec3f& axis) {
    glm::vec3 a(axis);
    float len = glm::length(a);
    // A zero-length axis gives the identity rotation instead of dividing by zero.
    if (len == 0) {
        q_ = glm::quat(1, 0, 0, 0);
        return;
    }
    q_ = glm::angleAxis(glm::radians(angleDeg), a / len);
}

void ofQuaternion::makeRotate(float angle1, const ofVec3f& axis1, float angle2, const ofVec3f& axis2,
                              float angle3, const ofVec3f& axis3) {
    ofQuaternion q1(angle1, axis1), q2(angle2, axis2), q3(angle3, axis3);
    // Multiplying q3 * q2 * q1 applies q1 first, then q2, then q3.
    q_ = q3.q_ * q2.q_ * q1.q_;
}

void ofQuaternion::makeRotate(const ofVec3f& from, const ofVec3f& to) {
    glm::vec3 f = glm::normalize(glm::vec3(from)), t = glm::normalize(glm::vec3(to));
    // glm::rotation expects unit vectors, hence the normalisation above.
    q_ = glm::rotation(f, t);
}

void ofQuaternion::getRotate(float& angleDeg, ofVec3f& axis) const {
    angleDeg = glm::degrees(glm::angle(q_));
    axis = ofVec3f(glm::axis(q_));
}

// ---- ofMatrix4x4 ----

ofMatrix4x4::ofMatrix4x4(const float* columnMajor16) { std::memcpy(&m_[0][0], columnMajor16, 16 * sizeof(float)); }

// These three make* builders replace the whole matrix rather than combining with it.
void ofMatrix4x4::makeRotationMatrix(const ofQuaternion& q) { m_ = glm::toMat4(q.glm()); }
void ofMatrix4x4::makeTranslationMatrix(const ofVec3f& t) { m_ = glm::translate(glm::mat4(1.0f), glm::vec3(t)); }
void ofMatrix4x4::makeScaleMatrix(const ofVec3f& s) { m_ = glm::scale(glm::mat4(1.0f), glm::vec3(s)); }

void ofMatrix4x4::makeOrthoMatrix(double left, double right, double bottom, double top, double zNear, double zFar) {
    glm::dmat4 d(0.0);
    // Elements are indexed [column][row]. With left 0 and right 640, d[0][0] is 2/640 and d[3][0]
    // is -1, so x = 0 maps to -1 and x = 640 maps to +1.
    d[0][0] = 2.0 / (right - left);
    d[1][1] = 2.0 / (top - bottom);
    d[2][2] = -2.0 / (zFar - zNear);
    d[3][0] = -(right + left) / (right - left);
    d[3][1] = -(top + bottom) / (top - bottom);
    d[3][2] = -(zFar + zNear) / (zFar - zNear);
    d[3][3] = 1.0;
    m_ = glm::mat4(d);
}

void ofMatrix4x4::makeFrustumMatrix(double left, double right, double bottom, double top, double zNear, double zFar) {
    glm::dmat4 d(0.0);
    d[0][0] = 2.0 * zNear / (right - left);
    d[1][1] = 2.0 * zNear / (top - bottom);
    d[2][0] = (right + left) / (right - left);
    d[2][1] = (top + bottom) / (top - bottom);
    d[2][2] = -(zFar + zNear) / (zFar - zNear);
    // The -1 in the last row copies -z into w, which gives the perspective divide.
    d[2][3] = -1.0;
    d[3][2] = -2.0 * zFar * zNear / (zFar - zNear);
    m_ = glm::mat4(d);
}

void ofMatrix4x4::makePerspectiveMatrix(double fovyDeg, double aspect, double zNear, double zFar) {
    // fovy * pi / 360 is half the angle in radians. At 60 degrees, zNear 10 and aspect 1.5, top is
    // about 5.77 and right about 8.66.
    double tanHalf = std::tan(fovyDeg * M_PI / 360.0);
    double top = zNear * tanHalf, right = top * aspect;
    makeFrustumMatrix(-right, right, -top, top, zNear, zFar);
}

void ofMatrix4x4::makeLookAtViewMatrix(const ofVec3f& eye, const ofVec3f& center, const ofVec3f& up) {
    m_ = glm::lookAt(glm::vec3(eye), glm::vec3(center), glm::vec3(up));
}

// Left-multiplying means the new rotation is applied after the existing transform.
void ofMatrix4x4::rotate(const ofQuaternion& q) { m_ = glm::toMat4(q.glm()) * m_; }
void ofMatrix4x4::translate(const ofVec3f& t) { m_ = glm::translate(glm::mat4(1.0f), glm::vec3(t)) * m_; }
void ofMatrix4x4::scale(const ofVec3f& s) { m_ = glm::scale(glm::mat4(1.0f), glm::vec3(s)) * m_; }

ofVec3f ofMatrix4x4::transformPoint(const ofVec3f& p) const {
    glm::vec4 r = m_ * glm::vec4(p.x, p.y, p.z, 1.0f);
    // The homogeneous divide happens only when w is neither 0 nor 1. For example, w = 2 halves x,
    // y and z, and w = 0 leaves them as they are.
    if (r.w != 0 && r.w != 1) r /= r.w;
    return ofVec3f(r.x, r.y, r.z);
}
ofVec4f ofMatrix4x4::transform(const ofVec4f& v) const { return ofVec4f(m_ * glm::vec4(v)); }
ofMatrix4x4 ofMatrix4x4::getTransposed() const { return ofMatrix4x4(glm::transpose(m_)); }
