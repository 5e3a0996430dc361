// Expectations on the framework's vectors: every component within a tolerance, the
// failure message showing both vectors. EXPECT_TRUE(near(a, b)) << what.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "ofVectorMath.h"

namespace tamblor::test {

inline ::testing::AssertionResult near(const ofVec3f& a, const ofVec3f& b, float eps = 1e-5f) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a << ") is not within " << eps << " of (" << b << ")";
}

}  // namespace tamblor::test
