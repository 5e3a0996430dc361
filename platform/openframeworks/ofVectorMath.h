// The framework's small vector types: ofVec2f, ofVec3f and ofVec4f.
// Plain float members (x, y, z, w) with the arithmetic the system uses; glm does the
// heavier work in ofMatrix4x4 and ofQuaternion. Streams read and write "x, y, z".
#pragma once

#include <cmath>
#include <istream>
#include <ostream>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// Two floats x and y laid out one after the other; getPtr and operator[] treat them as an array,
// index 0 being x, and ofVbo::setVertexData passes arrays of them with a stride of
// sizeof(ofVec2f).
class ofVec2f {
public:
    float x = 0, y = 0;
    ofVec2f() = default;
    ofVec2f(float x_, float y_) : x(x_), y(y_) {}
    // Explicit, so a lone float never turns into a vector unasked; ofVec2f(3) gives (3, 3).
    explicit ofVec2f(float s) : x(s), y(s) {}
    // Converts implicitly to and from glm::vec2, so either type can be passed where the other is
    // expected.
    ofVec2f(const glm::vec2& v) : x(v.x), y(v.y) {}
    operator glm::vec2() const { return {x, y}; }

    float* getPtr() { return &x; }
    const float* getPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    void set(float x_, float y_) { x = x_; y = y_; }

    ofVec2f operator+(const ofVec2f& o) const { return {x + o.x, y + o.y}; }
    ofVec2f operator-(const ofVec2f& o) const { return {x - o.x, y - o.y}; }
    ofVec2f operator*(float s) const { return {x * s, y * s}; }
    ofVec2f operator/(float s) const { return {x / s, y / s}; }
    ofVec2f operator-() const { return {-x, -y}; }
    ofVec2f& operator+=(const ofVec2f& o) { x += o.x; y += o.y; return *this; }
    ofVec2f& operator-=(const ofVec2f& o) { x -= o.x; y -= o.y; return *this; }
    ofVec2f& operator*=(float s) { x *= s; y *= s; return *this; }
    // Compares exactly, with no tolerance.
    bool operator==(const ofVec2f& o) const { return x == o.x && y == o.y; }
    bool operator!=(const ofVec2f& o) const { return !(*this == o); }
    float length() const { return std::sqrt(x * x + y * y); }
    float dot(const ofVec2f& o) const { return x * o.x + y * o.y; }
};

class ofVec3f {
public:
    float x = 0, y = 0, z = 0;
    ofVec3f() = default;
    // z defaults to 0, so ofVec3f(1, 2) is (1, 2, 0), matching the conversion from ofVec2f below.
    ofVec3f(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    explicit ofVec3f(float s) : x(s), y(s), z(s) {}
    ofVec3f(const ofVec2f& v) : x(v.x), y(v.y), z(0) {}
    ofVec3f(const glm::vec3& v) : x(v.x), y(v.y), z(v.z) {}
    operator glm::vec3() const { return {x, y, z}; }

    float* getPtr() { return &x; }
    const float* getPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    void set(float x_, float y_, float z_ = 0) { x = x_; y = y_; z = z_; }

    ofVec3f operator+(const ofVec3f& o) const { return {x + o.x, y + o.y, z + o.z}; }
    ofVec3f operator-(const ofVec3f& o) const { return {x - o.x, y - o.y, z - o.z}; }
    // Multiplies component by component, neither dot nor cross product: (1, 2, 3) * (4, 5, 6) is
    // (4, 10, 18).
    ofVec3f operator*(const ofVec3f& o) const { return {x * o.x, y * o.y, z * o.z}; }
    ofVec3f operator*(float s) const { return {x * s, y * s, z * s}; }
    ofVec3f operator/(float s) const { return {x / s, y / s, z / s}; }
    ofVec3f operator-() const { return {-x, -y, -z}; }
    ofVec3f& operator+=(const ofVec3f& o) { x += o.x; y += o.y; z += o.z; return *this; }
    ofVec3f& operator-=(const ofVec3f& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    ofVec3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    ofVec3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const ofVec3f& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const ofVec3f& o) const { return !(*this == o); }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Leaves out the square root, for comparing lengths.
    float lengthSquared() const { return x * x + y * y + z * z; }
    float dot(const ofVec3f& o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed: (1, 0, 0) crossed with (0, 1, 0) gives (0, 0, 1).
    ofVec3f getCrossed(const ofVec3f& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    // Replaces this vector with the product and returns it, unlike getCrossed, which leaves it as
    // it is.
    ofVec3f& cross(const ofVec3f& o) { return *this = getCrossed(o); }
    // A zero vector comes back unchanged instead of being divided by zero; (3, 4, 0) has length 5
    // and gives (0.6, 0.8, 0).
    ofVec3f getNormalized() const {
        float l = length();
        return l > 0 ? *this / l : *this;
    }
    ofVec3f& normalize() { return *this = getNormalized(); }
    // The length of the difference, so it is the same from a to b as from b to a.
    float distance(const ofVec3f& o) const { return (*this - o).length(); }
};

// Lets the scalar come first, as in 2 * v.
inline ofVec3f operator*(float s, const ofVec3f& v) { return v * s; }

// Four floats with conversions and exact equality only, no arithmetic; w is 0 unless given.
class ofVec4f {
public:
    float x = 0, y = 0, z = 0, w = 0;
    ofVec4f() = default;
    ofVec4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    ofVec4f(const ofVec3f& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    ofVec4f(const glm::vec4& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
    operator glm::vec4() const { return {x, y, z, w}; }
    float* getPtr() { return &x; }
    const float* getPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    bool operator==(const ofVec4f& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Text forms: components joined by ", " (the settings files rely on it), read back
// leniently: missing components stay as they were.
std::ostream& operator<<(std::ostream& os, const ofVec2f& v);
std::ostream& operator<<(std::ostream& os, const ofVec3f& v);
std::ostream& operator<<(std::ostream& os, const ofVec4f& v);
// Reading accepts commas, white space or both between components, so "1 2" and "1,2" both give (1,
// 2).
std::istream& operator>>(std::istream& is, ofVec2f& v);
std::istream& operator>>(std::istream& is, ofVec3f& v);
std::istream& operator>>(std::istream& is, ofVec4f& v);
