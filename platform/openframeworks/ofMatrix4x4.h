// ofMatrix4x4: a 4 x 4 float matrix, glm inside, stored as GL takes it (column-major
// for column vectors), so getPtr() goes straight to a mat4 uniform.
// rotate(), translate() and scale() apply after what the matrix already does: after
// m.rotate(q); m.translate(t); a point p goes to q * p + t.
#pragma once

#include <glm/mat4x4.hpp>

#include "ofQuaternion.h"
#include "ofVectorMath.h"

class ofMatrix4x4 {
public:
    ofMatrix4x4() = default;
    explicit ofMatrix4x4(const glm::mat4& m) : m_(m) {}
    explicit ofMatrix4x4(const float* columnMajor16);

    void makeIdentityMatrix() { m_ = glm::mat4(1.0f); }
    void makeRotationMatrix(const ofQuaternion& q);
    void makeTranslationMatrix(const ofVec3f& t);
    void makeScaleMatrix(const ofVec3f& s);
    // glOrtho, computed in double precision.
    void makeOrthoMatrix(double left, double right, double bottom, double top, double zNear, double zFar);
    void makePerspectiveMatrix(double fovyDeg, double aspect, double zNear, double zFar);
    void makeFrustumMatrix(double left, double right, double bottom, double top, double zNear, double zFar);
    // The view matrix of an eye at `eye` looking at `center` with `up` (gluLookAt).
    void makeLookAtViewMatrix(const ofVec3f& eye, const ofVec3f& center, const ofVec3f& up);
    void makeInvertOf(const ofMatrix4x4& o) { m_ = glm::inverse(o.m_); }

    void rotate(const ofQuaternion& q);
    void rotate(float angleDeg, float x, float y, float z) { rotate(ofQuaternion(angleDeg, ofVec3f(x, y, z))); }
    void translate(const ofVec3f& t);
    void translate(float x, float y, float z) { translate(ofVec3f(x, y, z)); }
    void scale(const ofVec3f& s);
    void scale(float x, float y, float z) { scale(ofVec3f(x, y, z)); }

    // The point / direction transformed by this matrix (column-vector form).
    ofVec3f transformPoint(const ofVec3f& p) const;
    ofVec4f transform(const ofVec4f& v) const;
    ofVec3f getTranslation() const { return ofVec3f(m_[3][0], m_[3][1], m_[3][2]); }
    ofMatrix4x4 getInverse() const { return ofMatrix4x4(glm::inverse(m_)); }
    ofMatrix4x4 getTransposed() const;

    // (a * b) applies b first, then a, as glm and GL shaders do.
    ofMatrix4x4 operator*(const ofMatrix4x4& o) const { return ofMatrix4x4(m_ * o.m_); }
    bool operator==(const ofMatrix4x4& o) const { return m_ == o.m_; }

    float* getPtr() { return &m_[0][0]; }
    const float* getPtr() const { return &m_[0][0]; }
    // Element of row r and column c in column-vector form.
    float operator()(int r, int c) const { return m_[c][r]; }
    const glm::mat4& glm() const { return m_; }
    glm::mat4& glm() { return m_; }

private:
    glm::mat4 m_ = glm::mat4(1.0f);
};

// The framework writes "v * M" for a point transformed by M.
inline ofVec3f operator*(const ofVec3f& v, const ofMatrix4x4& m) { return m.transformPoint(v); }
