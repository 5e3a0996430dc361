// Matrix products the system's matrices rely on.
#include <gtest/gtest.h>

#include <cmath>

#include "VectorExpectations.h"
#include "ofMatrix4x4.h"

namespace {

using tamblor::test::near;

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
        EXPECT_TRUE(near(p.transformPoint(c.in), c.out));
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
    EXPECT_TRUE(near(v.transformPoint(ofVec3f(0, 0, 0)), ofVec3f(0, 0, -5)));
    EXPECT_TRUE(near(v.transformPoint(ofVec3f(1, 0, 0)), ofVec3f(1, 0, -5)));
    EXPECT_TRUE(near(v.transformPoint(ofVec3f(0, 0, -1)), ofVec3f(0, 1, -5)));
    EXPECT_TRUE(near(v.transformPoint(ofVec3f(0, 5, 0)), ofVec3f(0, 0, 0)));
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
