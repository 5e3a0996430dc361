// Penner's easing curves in the form f(t, b, c, d): time t, start value b, change c
// (end minus start), duration d. Every curve but "NONE" clamps t to 0..d first.
// easingFunctions and easingNames are indexed alike (23 entries).
#pragma once

using EasingFunction = float (*)(float t, float b, float c, float d);

constexpr int EASING_COUNT = 23;

extern const EasingFunction easingFunctions[EASING_COUNT];
extern const char* easingNames[EASING_COUNT];
