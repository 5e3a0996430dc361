// ofQuaternion: a rotation, glm inside.
#pragma once

#include <glm/gtc/quaternion.hpp>

#include "ofVectorMath.h"

class ofQuaternion {
public:
    ofQuaternion() = default;
    explicit ofQuaternion(const glm::quat& q) : q_(q) {}
    ofQuaternion(float angleDeg, const ofVec3f& axis) { makeRotate(angleDeg, axis); }

    void makeRotate(float angleDeg, const ofVec3f& axis);
    void makeRotate(float angleDeg, float x, float y, float z) { makeRotate(angleDeg, ofVec3f(x, y, z)); }
    // The rotation by angle1 about axis1, then by angle2 about axis2, then by angle3 about
    // axis3, all about the fixed axes: R = R3 * R2 * R1 in column-vector form.
    void makeRotate(float angle1, const ofVec3f& axis1, float angle2, const ofVec3f& axis2,
                    float angle3, const ofVec3f& axis3);
    // The shortest rotation that turns `from` into `to`.
    void makeRotate(const ofVec3f& from, const ofVec3f& to);

    ofVec3f operator*(const ofVec3f& v) const { return ofVec3f(q_ * glm::vec3(v)); }
    // (a * b) applied to a point rotates by b first, then by a.
    ofQuaternion operator*(const ofQuaternion& o) const { return ofQuaternion(q_ * o.q_); }
    ofQuaternion inverse() const { return ofQuaternion(glm::inverse(q_)); }
    void getRotate(float& angleDeg, ofVec3f& axis) const;

    const glm::quat& glm() const { return q_; }

private:
    glm::quat q_ = glm::quat(1, 0, 0, 0);
};
