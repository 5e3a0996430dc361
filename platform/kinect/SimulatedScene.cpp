// The simulated scene: analytic ray casts against two planes, a sphere and a yawed block,
// shaded with one baked, mip-mapped noise tile. See SimulatedScene.h for the layout.
#include "SimulatedScene.h"

#include "NoiseTile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace kinectsim {

namespace {

using detail::NoiseTile;
using detail::noiseTile;

constexpr double PI = 3.14159265358979323846;

// ---- cameras ---------------------------------------------------------------------------

const PinholeCamera DEPTH_CAMERA{512, 424, float(212.0 / std::tan(30.0 * PI / 180.0)), 255.5f,
                                 211.5f, 0.0f};
const PinholeCamera COLOR_CAMERA{1920, 1080, 1064.0f, 959.5f, 539.5f, 0.052f};

// ---- scene layout ----------------------------------------------------------------------

constexpr float FLOOR_Y = -1.0f;
constexpr float WALL_Z = -5.0f;
constexpr float HOLE_X0 = 1.2f, HOLE_X1 = 2.6f, HOLE_Y0 = 0.6f, HOLE_Y1 = 1.8f;
constexpr float SPHERE_RADIUS = 0.35f;
constexpr float BLOCK_HALF[3] = {0.35f, 0.4f, 0.2f};
constexpr float BLOCK_BOUND = 0.5745f;   // radius of the sphere around the block

// Object poses at one moment: a centre and a rotation about the vertical axis.
struct Pose {
    Vec3 c;
    float cosA, sinA;   // rotation about y by angle a
};

Pose spherePose(double t) {
    const double a = 0.5 * t;
    return {{float(0.3 + 0.6 * std::sin(2.0 * PI * t / 6.0)), 0.6f, -2.5f},
            float(std::cos(a)), float(std::sin(a))};
}

Pose blockPose(double t) {
    const double a = 0.35 * std::sin(2.0 * PI * t / 5.0);
    return {{float(-1.1 + 0.3 * std::sin(2.0 * PI * t / 7.0)), 0.5f,
             float(-3.7 + 0.8 * std::sin(2.0 * PI * t / 9.0))},
            float(std::cos(a)), float(std::sin(a))};
}

inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// World direction into the pose's local frame (rotation by -a) and back (by +a).
inline Vec3 toLocal(const Pose& p, Vec3 v) {
    return {p.cosA * v.x - p.sinA * v.z, v.y, p.sinA * v.x + p.cosA * v.z};
}
inline Vec3 toWorld(const Pose& p, Vec3 v) {
    return {p.cosA * v.x + p.sinA * v.z, v.y, -p.sinA * v.x + p.cosA * v.z};
}

// ---- ray casting -----------------------------------------------------------------------

// The scene at one moment.
struct SceneState {
    Pose sphere, block;
    explicit SceneState(double t) : sphere(spherePose(t)), block(blockPose(t)) {}
};

struct Hit {
    float t = std::numeric_limits<float>::infinity();   // along the ray (dir.z = -1): depth
    Surface surface = Surface::None;
    Vec3 local{0, 0, 0};    // hit point in the surface's own frame
    Vec3 normal{0, 0, 0};   // world normal
    int face = 0;           // block face (axis * 2 + side)
};

// Ray origin o, direction d with d.z = -1, so the parameter t is the depth in front of
// the camera.
template <bool WITH_OBJECTS = true>
inline Hit castRay(const SceneState& s, Vec3 o, Vec3 d) {
    Hit h;
    // Back wall, unless the ray passes through its opening.
    {
        const float t = o.z - WALL_Z;
        const float x = o.x + d.x * t, y = o.y + d.y * t;
        if (!(x > HOLE_X0 && x < HOLE_X1 && y > HOLE_Y0 && y < HOLE_Y1)) {
            h.t = t;
            h.surface = Surface::Wall;
            h.local = {x, y, WALL_Z};
            h.normal = {0, 0, 1};
        }
    }
    // Floor, which ends at the wall.
    if (d.y < 0.0f) {
        const float t = (FLOOR_Y - o.y) / d.y;
        if (t > 0.0f && t < o.z - WALL_Z && t < h.t) {
            h.t = t;
            h.surface = Surface::Floor;
            h.local = {o.x + d.x * t, FLOOR_Y, o.z + d.z * t};
            h.normal = {0, 1, 0};
        }
    }
    if (!WITH_OBJECTS) return h;
    // Sphere.
    {
        const Vec3 oc = sub(o, s.sphere.c);
        const float a = dot(d, d), b = dot(d, oc);
        const float c = dot(oc, oc) - SPHERE_RADIUS * SPHERE_RADIUS;
        const float disc = b * b - a * c;
        if (disc > 0.0f) {
            const float t = (-b - std::sqrt(disc)) / a;
            if (t > 0.0f && t < h.t) {
                const Vec3 rel = add(oc, scale(d, t));
                h.t = t;
                h.surface = Surface::Sphere;
                h.local = toLocal(s.sphere, rel);
                h.normal = scale(rel, 1.0f / SPHERE_RADIUS);
            }
        }
    }
    // Block: slab test in its own frame, after a test against its bounding sphere.
    const Vec3 ob = sub(o, s.block.c);
    const float bb = dot(d, ob);
    if (bb * bb - dot(d, d) * (dot(ob, ob) - BLOCK_BOUND * BLOCK_BOUND) > 0.0f) {
        const Vec3 lo = toLocal(s.block, ob);
        const Vec3 ld = toLocal(s.block, d);
        const float oa[3] = {lo.x, lo.y, lo.z}, da[3] = {ld.x, ld.y, ld.z};
        float tNear = -std::numeric_limits<float>::infinity();
        float tFar = std::numeric_limits<float>::infinity();
        int axis = 0;
        bool miss = false;
        for (int k = 0; k < 3; ++k) {
            if (da[k] == 0.0f) {
                if (std::fabs(oa[k]) > BLOCK_HALF[k]) miss = true;
                continue;
            }
            const float inv = 1.0f / da[k];
            float t0 = (-BLOCK_HALF[k] - oa[k]) * inv, t1 = (BLOCK_HALF[k] - oa[k]) * inv;
            if (t0 > t1) std::swap(t0, t1);
            if (t0 > tNear) {
                tNear = t0;
                axis = k;
            }
            tFar = std::min(tFar, t1);
        }
        if (!miss && tNear <= tFar && tNear > 0.0f && tNear < h.t) {
            h.t = tNear;
            h.surface = Surface::Block;
            h.local = add(lo, scale(ld, tNear));
            const float side = da[axis] > 0.0f ? -1.0f : 1.0f;
            Vec3 n{0, 0, 0};
            (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = side;
            h.normal = toWorld(s.block, n);
            h.face = axis * 2 + (side > 0 ? 1 : 0);
        }
    }
    return h;
}

// Texture value 0..1 of the hit for a footprint of `footprint` metres.
inline float textureAt(const Hit& h, float footprint) {
    const NoiseTile& tile = noiseTile();
    switch (h.surface) {
    case Surface::Floor:
        return tile.sample(h.local.x + 0.37f, h.local.z, footprint);
    case Surface::Wall:
        return tile.sample(h.local.x + 1.71f, h.local.y + 2.13f, footprint);
    case Surface::Sphere: {
        // Tri-planar in the sphere's own frame: no seam anywhere on it.
        const Vec3 n = scale(h.local, 1.0f / SPHERE_RADIUS);
        float wx = n.x * n.x, wy = n.y * n.y, wz = n.z * n.z;
        wx *= wx; wy *= wy; wz *= wz;
        const float sum = wx + wy + wz;
        return (wx * tile.sample(h.local.z + 0.9f, h.local.y + 0.3f, footprint) +
                wy * tile.sample(h.local.x + 2.9f, h.local.z + 1.1f, footprint) +
                wz * tile.sample(h.local.x + 1.3f, h.local.y + 3.1f, footprint)) / sum;
    }
    case Surface::Block: {
        const float off = 0.61f * float(h.face);
        const int axis = h.face / 2;
        if (axis == 0) return tile.sample(h.local.z + off, h.local.y + off, footprint);
        if (axis == 1) return tile.sample(h.local.x + off, h.local.z + off, footprint);
        return tile.sample(h.local.x + off, h.local.y + off, footprint);
    }
    case Surface::None:
        break;
    }
    return 0.0f;
}

struct Shade {
    float cosine;      // of the angle between the normal and the ray
    float distance;    // along the ray
    float footprint;   // metres per pixel on the surface
};

inline Shade shadeOf(const Hit& h, Vec3 d, float focal) {
    const float len = std::sqrt(dot(d, d));
    const float c = std::fabs(dot(h.normal, d)) / len;
    const float dist = h.t * len;
    return {c, dist, dist / (focal * std::max(c, 0.25f))};
}

float albedoOf(Surface s) {
    switch (s) {
    case Surface::Floor: return 0.8f;
    case Surface::Wall: return 1.0f;
    case Surface::Sphere: return 1.3f;
    case Surface::Block: return 1.1f;
    case Surface::None: break;
    }
    return 0.0f;
}

inline Vec3 depthRay(float x, float y) {
    const PinholeCamera& c = DEPTH_CAMERA;
    return {(x - c.cx) / c.focal, -(y - c.cy) / c.focal, -1.0f};
}

// Runs fn(y0, y1) over bands of rows on a few threads; the bands write disjoint rows.
template <class Fn>
void forRowBands(int height, Fn fn, unsigned maxBands = 4) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const int bands = int(std::min(hw, maxBands));
    std::vector<std::thread> workers;
    workers.reserve(size_t(bands - 1));
    for (int b = 1; b < bands; ++b)
        workers.emplace_back(fn, height * b / bands, height * (b + 1) / bands);
    fn(0, height / bands);
    for (std::thread& w : workers) w.join();
}

inline bool inRange(float t) {
    return t >= SimulatedScene::MIN_RANGE && t <= SimulatedScene::MAX_RANGE;
}


inline Vec3 colorRay(float x, float y) {
    const PinholeCamera& c = COLOR_CAMERA;
    return {(x - c.cx) / c.focal, -(y - c.cy) / c.focal, -1.0f};
}

inline bool isMoving(Surface s) { return s == Surface::Sphere || s == Surface::Block; }

// Depth in millimetres and infrared of one depth pixel.
inline void shadeDepthPixel(const Hit& h, Vec3 d, uint16_t& depth, uint16_t& infrared) {
    if (h.surface == Surface::None || !inRange(h.t)) {
        depth = 0;
        infrared = 0;
        return;
    }
    depth = uint16_t(h.t * 1000.0f + 0.5f);
    const Shade sh = shadeOf(h, d, DEPTH_CAMERA.focal);
    const float tex = textureAt(h, sh.footprint);
    // Active illumination: falls off with distance, brighter facing the sensor.
    const float ir = 900.0f * albedoOf(h.surface) * (0.25f + 1.5f * tex) *
                     (0.3f + 0.7f * sh.cosine) * 2.0f / (1.0f + 0.15f * sh.distance * sh.distance);
    infrared = uint16_t(std::clamp(ir, 0.0f, 65535.0f));
}

inline void shadeColorPixel(const Hit& h, Vec3 d, uint8_t* rgba) {
    static const float base[5][3] = {{20, 20, 30},      // nothing: the dark beyond the opening
                                     {170, 130, 90},    // floor
                                     {205, 200, 185},   // wall
                                     {210, 70, 55},     // sphere
                                     {60, 110, 205}};   // block
    const float* b = base[int(h.surface)];
    float k = 1.0f;
    if (h.surface != Surface::None) {
        const Shade sh = shadeOf(h, d, COLOR_CAMERA.focal);
        k = (0.45f + 0.55f * sh.cosine) * (0.5f + textureAt(h, sh.footprint));
    }
    for (int c = 0; c < 3; ++c) rgba[c] = uint8_t(std::min(b[c] * k, 255.0f));
    rgba[3] = 255;
}

// The floor and the wall never move: each camera's view of them is rendered once.
struct Background {
    std::vector<uint16_t> depth, infrared;
};

const Background& depthBackground() {
    static const Background bg = [] {
        Background b;
        const PinholeCamera& cam = DEPTH_CAMERA;
        b.depth.resize(size_t(cam.width) * cam.height);
        b.infrared.resize(b.depth.size());
        const SceneState s(0.0);
        for (int y = 0; y < cam.height; ++y)
            for (int x = 0; x < cam.width; ++x) {
                const size_t i = size_t(y) * cam.width + x;
                const Vec3 d = depthRay(float(x), float(y));
                shadeDepthPixel(castRay<false>(s, {0, 0, 0}, d), d, b.depth[i], b.infrared[i]);
            }
        return b;
    }();
    return bg;
}

const std::vector<uint8_t>& colorBackground() {
    static const std::vector<uint8_t> bg = [] {
        const PinholeCamera& cam = COLOR_CAMERA;
        std::vector<uint8_t> b(size_t(cam.width) * cam.height * 4);
        const SceneState s(0.0);
        uint8_t* out = b.data();
        forRowBands(cam.height, [s, out, &cam](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < cam.width; ++x) {
                    const Vec3 d = colorRay(float(x), float(y));
                    shadeColorPixel(castRay<false>(s, {cam.offsetX, 0, 0}, d), d,
                                    out + (size_t(y) * cam.width + x) * 4);
                }
        });
        return b;
    }();
    return bg;
}

// Pixel rectangle [x0, x1) x [y0, y1) that holds the image of a sphere (centre c, radius r)
// seen by `cam`; empty when it is not wholly in front of the camera.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Rect boundsOf(const PinholeCamera& cam, Vec3 c, float r) {
    Rect rect;
    const float x = c.x - cam.offsetX;
    const float zNear = -c.z - r, zFar = -c.z + r;
    if (zNear <= 0.01f) {   // reaches the camera plane: take the whole image
        rect.x1 = cam.width;
        rect.y1 = cam.height;
        return rect;
    }
    float u0 = 1e9f, u1 = -1e9f, v0 = 1e9f, v1 = -1e9f;
    for (float z : {zNear, zFar})
        for (float sx : {-r, r})
            for (float sy : {-r, r}) {
                const float u = cam.cx + cam.focal * (x + sx) / z;
                const float v = cam.cy - cam.focal * (c.y + sy) / z;
                u0 = std::min(u0, u);
                u1 = std::max(u1, u);
                v0 = std::min(v0, v);
                v1 = std::max(v1, v);
            }
    rect.x0 = std::clamp(int(std::floor(u0)) - 1, 0, cam.width);
    rect.x1 = std::clamp(int(std::ceil(u1)) + 2, 0, cam.width);
    rect.y0 = std::clamp(int(std::floor(v0)) - 1, 0, cam.height);
    rect.y1 = std::clamp(int(std::ceil(v1)) + 2, 0, cam.height);
    return rect;
}

// Calls fn(state, y, x0, x1) for the spans of pixels that may see a moving object, each
// pixel once, on a few threads (each band with its own copy of the state).
template <class Fn>
void forObjectSpans(const SceneState& s, const PinholeCamera& cam, unsigned maxBands, Fn fn) {
    const Rect a = boundsOf(cam, s.sphere.c, SPHERE_RADIUS);
    const Rect b = boundsOf(cam, s.block.c, BLOCK_BOUND);
    const int y0 = std::min(a.y0 < a.y1 ? a.y0 : cam.height, b.y0 < b.y1 ? b.y0 : cam.height);
    const int y1 = std::max(a.y1, b.y1);
    if (y0 >= y1) return;
    forRowBands(y1 - y0, [s, a, b, y0, fn](int r0, int r1) {
        const SceneState local = s;   // no cache line shared with another band's writes
        for (int y = y0 + r0; y < y0 + r1; ++y) {
            const bool inA = y >= a.y0 && y < a.y1 && a.x0 < a.x1;
            const bool inB = y >= b.y0 && y < b.y1 && b.x0 < b.x1;
            if (inA && inB && a.x0 <= b.x1 && b.x0 <= a.x1) {
                fn(local, y, std::min(a.x0, b.x0), std::max(a.x1, b.x1));
            } else {
                if (inA) fn(local, y, a.x0, a.x1);
                if (inB) fn(local, y, b.x0, b.x1);
            }
        }
    }, maxBands);
}

}  // namespace

// ---- public ----------------------------------------------------------------------------

float PinholeCamera::horizontalFov() const {
    return float(2.0 * std::atan(0.5 * width / focal) * 180.0 / PI);
}
float PinholeCamera::verticalFov() const {
    return float(2.0 * std::atan(0.5 * height / focal) * 180.0 / PI);
}

const PinholeCamera& depthCamera() { return DEPTH_CAMERA; }
const PinholeCamera& colorCamera() { return COLOR_CAMERA; }

SimulatedScene::SimulatedScene() { depthBackground(); }

SceneFrame SimulatedScene::frameAt(double time, bool withColor) const {
    SceneFrame f;
    f.time = time;
    f.depth.resize(size_t(DEPTH_CAMERA.width) * DEPTH_CAMERA.height);
    f.infrared.resize(f.depth.size());
    renderDepthInfrared(time, f.depth.data(), f.infrared.data());
    if (withColor) {
        f.color.resize(size_t(COLOR_CAMERA.width) * COLOR_CAMERA.height * 4);
        renderColor(time, f.color.data());
    }
    return f;
}

void SimulatedScene::renderDepthInfrared(double time, uint16_t* depth, uint16_t* infrared) const {
    const Background& bg = depthBackground();
    std::memcpy(depth, bg.depth.data(), bg.depth.size() * sizeof(uint16_t));
    std::memcpy(infrared, bg.infrared.data(), bg.infrared.size() * sizeof(uint16_t));
    const SceneState s(time);
    // The pixel loops capture by value: a reference into this frame would share a cache
    // line with the stack that this thread writes while the others read it.
    // One thread: a depth frame re-casts a few ten thousand pixels, and the sensor's own
    // thread should not compete with the software GPU for more cores.
    forObjectSpans(s, DEPTH_CAMERA, 1, [depth, infrared](const SceneState& local, int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            const Vec3 d = depthRay(float(x), float(y));
            const Hit h = castRay(local, {0, 0, 0}, d);
            if (!isMoving(h.surface)) continue;   // the background is already there
            const size_t i = size_t(y) * DEPTH_CAMERA.width + x;
            shadeDepthPixel(h, d, depth[i], infrared[i]);
        }
    });
}

void SimulatedScene::renderColor(double time, uint8_t* rgba) const {
    const std::vector<uint8_t>& bg = colorBackground();
    std::memcpy(rgba, bg.data(), bg.size());
    const SceneState s(time);
    const PinholeCamera& cam = COLOR_CAMERA;
    forObjectSpans(s, cam, 4, [rgba, &cam](const SceneState& local, int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            const Vec3 d = colorRay(float(x), float(y));
            const Hit h = castRay(local, {cam.offsetX, 0, 0}, d);
            if (!isMoving(h.surface)) continue;
            shadeColorPixel(h, d, rgba + (size_t(y) * cam.width + x) * 4);
        }
    });
}

Surface SimulatedScene::surfaceAt(double time, float x, float y) const {
    const Hit h = castRay(SceneState(time), {0, 0, 0}, depthRay(x, y));
    return inRange(h.t) ? h.surface : Surface::None;
}

bool SimulatedScene::positionAt(double time, float x, float y, Vec3& position) const {
    const Vec3 d = depthRay(x, y);
    const Hit h = castRay(SceneState(time), {0, 0, 0}, d);
    if (h.surface == Surface::None || !inRange(h.t)) return false;
    position = scale(d, h.t);
    return true;
}

bool SimulatedScene::motionAt(double t0, double t1, float x, float y, float& dx,
                              float& dy) const {
    const Vec3 d = depthRay(x, y);
    const Hit h = castRay(SceneState(t0), {0, 0, 0}, d);
    if (h.surface == Surface::None || !inRange(h.t)) return false;
    Vec3 moved;
    if (h.surface == Surface::Sphere) {
        const Pose p1 = spherePose(t1);
        moved = add(p1.c, toWorld(p1, h.local));
    } else if (h.surface == Surface::Block) {
        const Pose p1 = blockPose(t1);
        moved = add(p1.c, toWorld(p1, h.local));
    } else {
        dx = dy = 0.0f;
        return true;
    }
    float x1, y1;
    if (!projectToDepth(moved, x1, y1)) return false;
    dx = x1 - x;
    dy = y1 - y;
    return true;
}

bool SimulatedScene::projectToDepth(const Vec3& p, float& x, float& y) {
    if (p.z >= 0.0f) return false;
    const PinholeCamera& c = DEPTH_CAMERA;
    x = c.cx + c.focal * p.x / -p.z;
    y = c.cy - c.focal * p.y / -p.z;
    return true;
}

}  // namespace kinectsim
