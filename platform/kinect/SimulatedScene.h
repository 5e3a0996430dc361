// The simulated sensor's scene: a pure function of time, so that tests and benchmarks
// know the true depth, 3-D position and image motion of every pixel at any moment.
//
// Sensor frame (metres): the depth camera at the origin, x right, y up, looking along -z;
// the colour camera sits 5.2 cm to its right with parallel axes. The scene:
//   - floor, the plane y = -1 (the sensor stands 1 m above it), up to the wall;
//   - back wall, the plane z = -5, with an opening (x 1.2..2.6, y 0.6..1.8) through
//     which nothing is in range (depth 0);
//   - a sphere (radius 0.35) at z = -2.5, y = 0.6, swinging sideways and spinning about
//     its vertical axis (up to about 3 pixels per frame);
//   - a block (0.7 x 0.8 x 0.4) at y = 0.5 that drifts sideways slowly, yaws and travels
//     in depth between z = -2.9 and z = -4.5 (its centre).
// Placed as the pipeline places it (sensor at the world origin, clip box x -4..4, y 0..5,
// z -4..4), the floor lies below the box and the wall behind it, so both are clipped;
// the sphere stays inside; the block's faces cross the box's back face z = -4 as it
// travels, so part of it, and at the far end of its travel all of it, leaves the box.
//
// Every surface carries a multi-octave texture (six octaves, wavelengths of about 1.6 to
// 50 cm: from about 2 pixels up to 30 and more at the objects' distances), mip-mapped by
// each pixel's footprint and fixed to the surface, so it moves with the objects; infrared
// and colour are that texture under the sensor's own lighting. The floor and the wall are
// rendered once; each frame re-casts only the pixels around the two objects.
// Pixel (x, y) of an image means the pixel whose centre is at column x, row y (its
// texture coordinate is ((x + 0.5) / width, (y + 0.5) / height)); row 0 is the top.
#pragma once

#include <cstdint>
#include <vector>

namespace kinectsim {

// A pinhole camera with square pixels; axes parallel to the depth camera's.
struct PinholeCamera {
    int width;
    int height;
    float focal;     // pixels
    float cx, cy;    // principal point (pixel centres at integers)
    float offsetX;   // camera centre in the sensor frame: (offsetX, 0, 0)
    float horizontalFov() const;   // degrees
    float verticalFov() const;     // degrees
};

// 512 x 424, vertical field of view 60 degrees: focal 212 / tan(30 deg) = 367.19.
const PinholeCamera& depthCamera();
// 1920 x 1080, focal 1064 (about 84.1 x 53.8 degrees), 5.2 cm to the right.
const PinholeCamera& colorCamera();

struct Vec3 {
    float x, y, z;
};

enum class Surface { None, Floor, Wall, Sphere, Block };

// One frame of the scene. Depth in millimetres (0 where nothing is in range), infrared
// 16-bit, both 512 x 424 row-major; colour 1920 x 1080 RGBA, empty unless asked for.
struct SceneFrame {
    double time = 0;
    std::vector<uint16_t> depth;
    std::vector<uint16_t> infrared;
    std::vector<uint8_t> color;
};

class SimulatedScene {
public:
    static constexpr double FRAME_PERIOD = 1.0 / 30.0;   // the sensor's frame k is at k / 30 s
    static constexpr float MIN_RANGE = 0.5f;             // metres of depth the sensor reports
    static constexpr float MAX_RANGE = 8.0f;

    SimulatedScene();

    SceneFrame frameAt(double time, bool withColor = false) const;
    // The same images into caller storage (512 * 424 values each; 1920 * 1080 * 4 bytes).
    void renderDepthInfrared(double time, uint16_t* depth, uint16_t* infrared) const;
    void renderColor(double time, uint8_t* rgba) const;

    // What the depth pixel (x, y) sees at `time` (fractional pixels allowed).
    Surface surfaceAt(double time, float x, float y) const;
    // True 3-D position (sensor frame, metres) of the surface point seen through depth
    // pixel (x, y); false where nothing is in range.
    bool positionAt(double time, float x, float y, Vec3& position) const;
    // True image motion, in depth pixels, of the surface point seen through (x, y) at t0:
    // it lies at (x + dx, y + dy) at t1 (whether or not something hides it then).
    // Static surfaces give (0, 0); false where nothing is in range at t0.
    bool motionAt(double t0, double t1, float x, float y, float& dx, float& dy) const;
    // Where a sensor-frame point appears in the depth image (false behind the camera).
    static bool projectToDepth(const Vec3& p, float& x, float& y);
};

}  // namespace kinectsim
