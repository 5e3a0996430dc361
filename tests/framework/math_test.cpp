// Matrix and rotation products the system's matrices rely on.
#include <gtest/gtest.h>

#include <cmath>

#include "ofMatrix4x4.h"
#include "ofQuaternion.h"

namespace {

void expectNear(const ofVec3f& a, const ofVec3f& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Rotation (degrees about x, then y, then z, fixed axes), as the sensor's model matrix
// builds it: makeRotate with the three angle-axis pairs, then rotate, then translate.
ofMatrix4x4 modelMatrix(const ofVec3f& rotation, const ofVec3f& position) {
    ofQuaternion q;
    q.makeRotate(rotation.x, ofVec3f(1, 0, 0), rotation.y, ofVec3f(0, 1, 0), rotation.z, ofVec3f(0, 0, 1));
    ofMatrix4x4 m;
    m.makeIdentityMatrix();
    m.rotate(q);
    m.translate(position);
    return m;
}

TEST(Rotation, TurnsTheForwardDirection) {
    struct Case {
        ofVec3f rotation, forwardBecomes;
    } cases[] = {
        {{0, 90, 0}, {-1, 0, 0}},
        {{90, 0, 90}, {-1, 0, 0}},   // about x first (0, 1, 0), then about z
        {{90, 0, 0}, {0, 1, 0}},
        {{0, 0, 90}, {0, 0, -1}},
        {{0, 180, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation);
        ofMatrix4x4 m = modelMatrix(c.rotation, ofVec3f(0, 0, 0));
        expectNear(m.transformPoint(ofVec3f(0, 0, -1)), c.forwardBecomes);
    }
}

TEST(Rotation, TranslationComesAfterTheRotation) {
    ofMatrix4x4 m = modelMatrix(ofVec3f(0, 90, 0), ofVec3f(1, 2, 3));
    expectNear(m.transformPoint(ofVec3f(0, 0, -1)), ofVec3f(0, 2, 3));
    expectNear(ofVec3f(0, 0, -1) * m, ofVec3f(0, 2, 3));
    // The uniform layout: translation in elements 12, 13, 14.
    EXPECT_FLOAT_EQ(m.getPtr()[12], 1);
    EXPECT_FLOAT_EQ(m.getPtr()[13], 2);
    EXPECT_FLOAT_EQ(m.getPtr()[14], 3);
}

TEST(OrthoMatrix, MapsTheBoxOntoTheUnitCube) {
    // The top view's matrix: left -bx/2, right bx/2, bottom bz/2, top -bz/2, 0 .. by.
    ofMatrix4x4 p;
    p.makeOrthoMatrix(-4, 4, 4, -4, 0, 5);
    struct Case {
        ofVec3f in, out;
    } cases[] = {
        {{-4, 4, 0}, {-1, -1, -1}},
        {{4, -4, -5}, {1, 1, 1}},
        {{0, 0, -2.5f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "point " << c.in);
        expectNear(p.transformPoint(c.in), c.out);
    }
    EXPECT_FLOAT_EQ(p(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(p(1, 1), -0.25f);
    EXPECT_FLOAT_EQ(p(2, 2), -0.4f);
    EXPECT_FLOAT_EQ(p(2, 3), -1.0f);
}

TEST(LookAtViewMatrix, LooksDownFromAbove) {
    // Eye (0, 5, 0), centre the origin, up (0, 0, -1): world -z points up the screen.
    ofMatrix4x4 v;
    v.makeLookAtViewMatrix(ofVec3f(0, 5, 0), ofVec3f(0, 0, 0), ofVec3f(0, 0, -1));
    expectNear(v.transformPoint(ofVec3f(0, 0, 0)), ofVec3f(0, 0, -5));
    expectNear(v.transformPoint(ofVec3f(1, 0, 0)), ofVec3f(1, 0, -5));
    expectNear(v.transformPoint(ofVec3f(0, 0, -1)), ofVec3f(0, 1, -5));
    expectNear(v.transformPoint(ofVec3f(0, 5, 0)), ofVec3f(0, 0, 0));
}

TEST(VectorText, WritesAndReadsComponents) {
    std::ostringstream out;
    out << ofVec3f(8, 5, 8) << " " << ofVec3f(0.9f, -1.5f, 100);
    EXPECT_EQ(out.str(), "8, 5, 8 0.9, -1.5, 100");
    ofVec3f v(7, 7, 7);
    std::istringstream("1, 2") >> v;
    EXPECT_EQ(v, ofVec3f(1, 2, 7)) << "missing components keep their values";
}

}  // namespace
