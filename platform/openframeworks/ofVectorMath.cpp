/*
 * Writes and reads the vector types as comma-separated text.
 */
#include "ofVectorMath.h"

namespace {
template <int N>
std::ostream& writeComponents(std::ostream& os, const float* c) {
    for (int i = 0; i < N; ++i) {
        if (i) os << ", ";
        // Each component uses the stream's own format, so ofVec3f(1, 2.5, 3) writes 1, 2.5, 3 at
        // the default precision.
        os << c[i];
    }
    return os;
}

// Reads up to N components separated by commas and/or white space.
template <int N>
std::istream& readComponents(std::istream& is, float* c) {
    for (int i = 0; i < N; ++i) {
        if (i) {
            is >> std::ws;
            if (is.peek() == ',') is.get();
        }
        float v;
        // A failed read ends the loop with the stream failed: reading "4, 5" into an ofVec3f sets
        // x and y and leaves z as it was.
        if (!(is >> v)) return is;
        c[i] = v;
    }
    return is;
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const ofVec2f& v) { return writeComponents<2>(os, v.getPtr()); }
std::ostream& operator<<(std::ostream& os, const ofVec3f& v) { return writeComponents<3>(os, v.getPtr()); }
std::ostream& operator<<(std::ostream& os, const ofVec4f& v) { return writeComponents<4>(os, v.getPtr()); }
std::istream& operator>>(std::istream& is, ofVec2f& v) { return readComponents<2>(is, v.getPtr()); }
std::istream& operator>>(std::istream& is, ofVec3f& v) { return readComponents<3>(is, v.getPtr()); }
std::istream& operator>>(std::istream& is, ofVec4f& v) { return readComponents<4>(is, v.getPtr()); }
