// The easing table: names and ends of every curve, the clamped time, and the
// exponential curves' missing special case at their ends.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "easing.h"

namespace {

// Linear search of easingNames, so a name's index is also its index in easingFunctions; it returns
// -1 when no name matches, which the assertion in the midpoint test catches before the index is
// used.
int indexOf(const std::string& name) {
    for (int i = 0; i < EASING_COUNT; ++i)
        if (name == easingNames[i]) return i;
    return -1;
}

TEST(Easing, TablesAreIndexedAlike) {
    const char* expected[EASING_COUNT] = {
        "NONE", "LINEAR", "QUAD_IN", "QUAD_OUT", "QUAD_INOUT", "CUBIC_IN", "CUBIC_OUT", "CUBIC_INOUT",
        "QUART_IN", "QUART_OUT", "QUART_INOUT", "QUINT_IN", "QUINT_OUT", "QUINT_INOUT", "SINE_IN",
        "SINE_OUT", "SINE_INOUT", "EXPO_IN", "EXPO_OUT", "EXPO_INOUT", "CIRC_IN", "CIRC_OUT", "CIRC_INOUT"};
    for (int i = 0; i < EASING_COUNT; ++i) {
        EXPECT_STREQ(easingNames[i], expected[i]);
        EXPECT_NE(easingFunctions[i], nullptr);
    }
}

// Fixed b = 3, c = 5, d = 2, so a curve must give 3 at t = 0 and 8 at t = 2.
TEST(Easing, EveryCurveRunsFromStartToEndAndClampsTime) {
    const float b = 3, c = 5, d = 2;
    // Starts at 1 because index 0 is NONE, which stays at b and is checked separately after the
    // loop.
    for (int i = 1; i < EASING_COUNT; ++i) {
        SCOPED_TRACE(easingNames[i]);
        EasingFunction f = easingFunctions[i];
        // An rfind at position 0 is a prefix test; EXPO curves skip the end checks because at t =
        // 0 they give b + c/1024 rather than b.
        bool expo = std::string(easingNames[i]).rfind("EXPO", 0) == 0;
        if (!expo) {
            EXPECT_NEAR(f(0, b, c, d), b, 1e-5);
            EXPECT_NEAR(f(d, b, c, d), b + c, 1e-5);
        }
        // Exact equality: clamping must happen before the curve is evaluated, so the two calls
        // give the same float.
        EXPECT_EQ(f(-1, b, c, d), f(0, b, c, d)) << "a time below 0 gives the value at 0";
        EXPECT_EQ(f(d + 7, b, c, d), f(d, b, c, d)) << "a time above d gives the value at d";
    }
    EXPECT_EQ(easingFunctions[0](1.5f, b, c, d), b) << "NONE ignores the time";
    EXPECT_EQ(easingFunctions[0](-9, b, c, d), b);
}

TEST(Easing, MidpointsAndExponentialEnds) {
    // With b = 0, c = 1 and d = 1, each value is the bare curve; for example QUAD_INOUT at 0.25
    // halves to t = 0.5 and gives 0.5 * 0.5 * 0.5 = 0.125.
    const float b = 0, c = 1, d = 1;
    struct Case {
        const char* name;
        float t, value;
    } cases[] = {
        {"LINEAR", 0.25f, 0.25f},   {"QUAD_IN", 0.5f, 0.25f},     {"QUAD_OUT", 0.5f, 0.75f},
        {"QUAD_INOUT", 0.25f, 0.125f}, {"QUAD_INOUT", 0.75f, 0.875f}, {"CUBIC_IN", 0.5f, 0.125f},
        {"CUBIC_OUT", 0.5f, 0.875f}, {"QUART_OUT", 0.5f, 0.9375f}, {"QUINT_INOUT", 0.5f, 0.5f},
        {"SINE_IN", 0.5f, float(1 - std::cos(M_PI / 4))}, {"SINE_INOUT", 0.5f, 0.5f},
        {"CIRC_OUT", 0.5f, float(std::sqrt(0.75))},
        // No special case at the ends: 2^-10 remains.
        {"EXPO_IN", 0, 1.0f / 1024}, {"EXPO_OUT", 1, 1 - 1.0f / 1024}, {"EXPO_INOUT", 0.5f, 0.5f},
    };
    for (const Case& k : cases) {
        int i = indexOf(k.name);
        ASSERT_GE(i, 0) << k.name;
        EXPECT_NEAR(easingFunctions[i](k.t, b, c, d), k.value, 1e-6) << k.name << " at " << k.t;
    }
}

}  // namespace
