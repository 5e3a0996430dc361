/*
 * Implements each easing curve as a free function of (t, b, c, d) and lists them in one table,
 * paired by index with a table of their names, so callers look a curve up by index.
 */
#include "easing.h"

#include <cmath>

namespace {

constexpr double HALF_PI_D = 1.5707963267948966;
constexpr double PI_D = 3.141592653589793;

// Keeps t inside 0..d: -1 becomes 0 and d + 1 becomes d, so past its duration each clamped curve
// holds its end value.
inline float clampTime(float t, float d) { return t < 0 ? 0 : (t > d ? d : t); }
inline float p2(float x) { return x * x; }
inline float p3(float x) { return x * x * x; }
inline float p4(float x) { return p2(p2(x)); }
inline float p5(float x) { return p4(x) * x; }

float none(float, float b, float, float) { return b; }
float linear(float t, float b, float c, float d) { return clampTime(t, d) * c / d + b; }

float quadIn(float t, float b, float c, float d) { return c * p2(clampTime(t, d) / d) + b; }
float quadOut(float t, float b, float c, float d) {
    float u = clampTime(t, d) / d;
    // Worked value: at u = 0.5, b - c * 0.5 * (-1.5) gives b + 0.75c, three quarters of the way.
    return b - c * u * (u - 2);
}
float quadInOut(float t, float b, float c, float d) {
    // v runs 0..2 across the duration. The first half rises as h·v², and the second mirrors it
    // with w = v - 1, so at t = d, w = 1 gives b - h(-2) = b + c.
    float v = clampTime(t, d) / (d / 2), h = c / 2;
    if (v < 1) return h * p2(v) + b;
    float w = v - 1;
    return b - h * ((w - 2) * w - 1);
}

float cubicIn(float t, float b, float c, float d) { return c * p3(clampTime(t, d) / d) + b; }
// Shifts u into -1..0: u = 0 gives -1 + 1 = 0 (start b), and u = 1 gives 0 + 1 = 1 (end b + c).
float cubicOut(float t, float b, float c, float d) { return c * (p3(clampTime(t, d) / d - 1) + 1) + b; }
float cubicInOut(float t, float b, float c, float d) {
    float v = clampTime(t, d) / (d / 2), h = c / 2;
    if (v < 1) return h * p3(v) + b;
    return h * (p3(v - 2) + 2) + b;
}

float quartIn(float t, float b, float c, float d) { return c * p4(clampTime(t, d) / d) + b; }
float quartOut(float t, float b, float c, float d) { return b - c * (p4(clampTime(t, d) / d - 1) - 1); }
float quartInOut(float t, float b, float c, float d) {
    float v = clampTime(t, d) / (d / 2), h = c / 2;
    if (v < 1) return h * p4(v) + b;
    return b - h * (p4(v - 2) - 2);
}

float quintIn(float t, float b, float c, float d) { return c * p5(clampTime(t, d) / d) + b; }
float quintOut(float t, float b, float c, float d) { return c * (p5(clampTime(t, d) / d - 1) + 1) + b; }
float quintInOut(float t, float b, float c, float d) {
    float v = clampTime(t, d) / (d / 2), h = c / 2;
    if (v < 1) return h * p5(v) + b;
    return h * (p5(v - 2) + 2) + b;
}

// The sine curves compute in double precision and narrow the result.
float sineIn(float t, float b, float c, float d) {
    float u = clampTime(t, d) / d;
    // The same as b + c(1 - cos(u·π/2)): u = 1 makes the cosine 0, giving b + c.
    return float(double(c) - double(c) * std::cos(double(u) * HALF_PI_D) + double(b));
}
float sineOut(float t, float b, float c, float d) {
    float u = clampTime(t, d) / d;
    return float(double(c) * std::sin(double(u) * HALF_PI_D) + double(b));
}
float sineInOut(float t, float b, float c, float d) {
    float u = clampTime(t, d) / d;
    // At u = 0.5, cos(π/2) = 0, so the result is b + c/2, the midpoint.
    return float(double(b) - double(c / 2) * (std::cos(PI_D * double(u)) - 1.0));
}

float expoIn(float t, float b, float c, float d) { return c * std::pow(2.0f, 10 * (clampTime(t, d) / d - 1)) + b; }
float expoOut(float t, float b, float c, float d) { return c * (1 - std::pow(2.0f, -10 * clampTime(t, d) / d)) + b; }
float expoInOut(float t, float b, float c, float d) {
    float v = clampTime(t, d) / (d / 2), h = c / 2;
    // In the second half v - 1 runs 0..1, so 2 - 2^(-10(v-1)) climbs from 1 towards 2; at t = d it
    // is 2 - 1/1024, giving b + c - h/1024.
    if (v < 1) return h * std::pow(2.0f, 10 * (v - 1)) + b;
    return h * (2 - std::pow(2.0f, -10 * (v - 1))) + b;
}

float circIn(float t, float b, float c, float d) {
    float u = clampTime(t, d) / d;
    return b - c * (std::sqrt(1 - p2(u)) - 1);
}
float circOut(float t, float b, float c, float d) { return c * std::sqrt(1 - p2(clampTime(t, d) / d - 1)) + b; }
float circInOut(float t, float b, float c, float d) {
    float v = clampTime(t, d) / (d / 2), h = c / 2;
    // The first half follows the lower quarter circle from b to b + h; the second, with v - 2 in
    // -1..0, follows the upper one up to b + c.
    if (v < 1) return b - h * (std::sqrt(1 - p2(v)) - 1);
    return h * (std::sqrt(1 - p2(v - 2)) + 1) + b;
}

}  // namespace

// The order must match easingNames entry by entry, with EASING_COUNT entries; index 0 returns b
// unchanged whatever t is.
const EasingFunction easingFunctions[EASING_COUNT] = {
    none,      linear,     quadIn,    quadOut,    quadInOut,  cubicIn,    cubicOut,  cubicInOut,
    quartIn,   quartOut,   quartInOut, quintIn,   quintOut,   quintInOut, sineIn,    sineOut,
    sineInOut, expoIn,     expoOut,   expoInOut,  circIn,     circOut,    circInOut,
};

const char* easingNames[EASING_COUNT] = {
    "NONE",      "LINEAR",     "QUAD_IN",     "QUAD_OUT",    "QUAD_INOUT",  "CUBIC_IN",
    "CUBIC_OUT", "CUBIC_INOUT", "QUART_IN",   "QUART_OUT",   "QUART_INOUT", "QUINT_IN",
    "QUINT_OUT", "QUINT_INOUT", "SINE_IN",    "SINE_OUT",    "SINE_INOUT",  "EXPO_IN",
    "EXPO_OUT",  "EXPO_INOUT",  "CIRC_IN",    "CIRC_OUT",    "CIRC_INOUT",
};
