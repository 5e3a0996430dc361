// The sensor's model matrix (sensorToWorld, which update rebuilds each frame from
// "Rotation" and "Position"): the order of its rotations and of its translation.
#include <gtest/gtest.h>

#include "VectorExpectations.h"
#include "kinectopticalflow.h"

namespace {

using tamblor::test::near;

TEST(SensorToWorld, RotationsTurnTheForwardDirectionAboutXThenYThenZ) {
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
        ofMatrix4x4 m = sensorToWorld(c.rotation, ofVec3f(0, 0, 0));
        EXPECT_TRUE(near(m.transformPoint(ofVec3f(0, 0, -1)), c.forwardBecomes));
    }
}

TEST(SensorToWorld, TranslationComesAfterTheRotation) {
    ofMatrix4x4 m = sensorToWorld(ofVec3f(0, 90, 0), ofVec3f(1, 2, 3));
    EXPECT_TRUE(near(m.transformPoint(ofVec3f(0, 0, -1)), ofVec3f(0, 2, 3)));
    EXPECT_TRUE(near(ofVec3f(0, 0, -1) * m, ofVec3f(0, 2, 3)));
    // The uniform layout: translation in elements 12, 13, 14.
    EXPECT_FLOAT_EQ(m.getPtr()[12], 1);
    EXPECT_FLOAT_EQ(m.getPtr()[13], 2);
    EXPECT_FLOAT_EQ(m.getPtr()[14], 3);
}

}  // namespace
