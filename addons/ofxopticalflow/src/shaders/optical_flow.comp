 
#version 430 core
#extension GL_ARB_shader_group_vote : enable
// Lucas-Kanade refinement of one pyramid level on four-channel features. One invocation
// takes one texel p of the previous features I1:
// - its guess g is twice the mean of the coarser level's flow at the four texels from
//   p / 2 (0 on the coarsest level);
// - the (2 hw + 1)^2 window around p gives the gradients Ix, Iy and their per-channel
//   sums G (Ix Ix, Ix Iy, Iy Iy);
// - from d = 0, up to nIterations Gauss-Newton steps each sample I2 bilinearly at every
//   window texel t + g + d, sum b (the gradients times I1 - I2) and move d by the
//   solution of G s = b; a step shorter than accuracy_threshold, or none, ends them;
// - d is bounded to hw, and g + d is stored.
// The fast path takes the window and the steps for the default hw 4 with the plain
// steps' arithmetic to the last bit: the 9 x 9 window is unrolled and read once, and
// each step reads I2 from the 10 x 10 grid of texels that all its sample points fall
// in, loaded once and kept for the next steps while the subgroup's texels all stay in
// their grids. A texel whose sample points no grid serves goes on in the plain steps
// from the same state.
//
// Why it is written this way on llvmpipe: docs/optical-flow.md
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, rg16f) uniform readonly image2D vel_img;
layout(binding = 1, rgba16f) uniform readonly image2D I1_img;
layout(binding = 2, rgba16f) uniform readonly image2D I2_img;
layout(binding = 3, rgba16f) uniform readonly image2D Ix1_img;
layout(binding = 4, rgba16f) uniform readonly image2D Iy1_img;
layout(binding = 5, rg16f) uniform writeonly image2D out_img;

uniform int has_vel = 1;
uniform float accuracy_threshold = 0.0;
uniform int nIterations = 5;
uniform int hw = 4;

// The half window of the fast path.
const int FAST_HW = 4;
const int FAST_N = 2 * FAST_HW + 1;   // the window's edge
const int GRID_N = FAST_N + 1;        // the grid's edge

#ifdef COUNT_PLAIN_TEXELS
// Test programs only: the texels that take plain steps, counted per level under the
// level's width (the levels of a pyramid differ in width).
layout(std430, binding = 0) buffer PlainTexels { uint plainTexels[]; };
#endif

// Why a texel's steps ended, or STEPPING while they go on.
const int STEPPING = 0;
const int OFF_GRID = 1;          // the grid cannot serve the next step: the plain steps take it
const int CONVERGED = 2;         // a step shorter than accuracy_threshold, or no move
const int ALL_STEPS_TAKEN = 3;   // nIterations steps

// A window's sums of Ix Ix, Ix Iy and Iy Iy, per channel.
struct Tensor {
    vec4 xx, xy, yy;
};

// Whether b holds for any active texel of the subgroup; without the vote, for this one.
bool anyInSubgroup(bool b)
{
#ifdef GL_ARB_shader_group_vote
    return anyInvocationARB(b);
#else
    return b;
#endif
}

// Four texels blended with the weights f of the second column and row. The plain sample
// and the grid's share it, so that both give the same bits.
vec4 bilinear(vec2 f, vec4 t00, vec4 t10, vec4 t01, vec4 t11)
{
    return (1.0 - f.x) * (1.0 - f.y) * t00 + f.x * (1.0 - f.y) * t10 + (1.0 - f.x) * f.y * t01 + f.x * f.y * t11;
}

// Bilinear sample whose integer part is truncated toward zero; texels outside the
// image read as zero.
vec4 sampleI2(vec2 pt)
{
    ivec2 i = ivec2(pt);
    return bilinear(pt - vec2(i), imageLoad(I2_img, i), imageLoad(I2_img, i + ivec2(1, 0)),
                    imageLoad(I2_img, i + ivec2(0, 1)), imageLoad(I2_img, i + ivec2(1, 1)));
}

vec2 coarserGuess(ivec2 p)
{
    vec2 g = vec2(0.0);
    if (has_vel == 1) {
        ivec2 q = p / 2;
        vec2 sum = imageLoad(vel_img, q).xy + imageLoad(vel_img, q + ivec2(1, 0)).xy +
                   imageLoad(vel_img, q + ivec2(0, 1)).xy + imageLoad(vel_img, q + ivec2(1, 1)).xy;
        g = 2.0 * (0.25 * sum);
    }
    return g;
}

// One Gauss-Newton step: d moves by the least-squares solution of the four per-channel
// 2 x 2 systems taken together, or not at all where the window has no texture (det 0).
// A step that leaves d as it was ends the steps, as every later one would repeat it.
// Returns why the steps end here, or STEPPING.
int takeStep(Tensor G, vec4 bx, vec4 by, inout vec2 d, inout int steps)
{
    float G0 = dot(G.xx, G.xx) + dot(G.xy, G.xy);
    float G1 = dot(G.xx, G.xy) + dot(G.xy, G.yy);
    float G2 = dot(G.xy, G.xy) + dot(G.yy, G.yy);
    float b0 = dot(G.xx, bx) + dot(G.xy, by);
    float b1 = dot(G.xy, bx) + dot(G.yy, by);
    float det = G0 * G2 - G1 * G1;
    vec2 s = vec2(0.0);
    bool converged = false;
    if (det != 0.0) {
        s = vec2(G2 * b0 - G1 * b1, G0 * b1 - G1 * b0) / det;
        d += s;
        converged = length(s) < accuracy_threshold;
    }
    ++steps;
    if (converged || s == vec2(0.0))
        return CONVERGED;
    return steps < nIterations ? STEPPING : ALL_STEPS_TAKEN;
}

// The plain steps over any window, going on from d and the steps taken: every texel of
// another half window, and those the grid cannot serve. G is summed in the first step
// unless the fast path has read the window.
void plainSteps(ivec2 p, vec2 g, inout Tensor G, inout vec2 d, int steps)
{
    int end;
    do {
        vec4 bx = vec4(0.0), by = vec4(0.0);
        if (hw >= 0) {
            int c = -hw;
            do {
                int r = -hw;
                do {
                    ivec2 t = p + ivec2(c, r);
                    vec4 A = imageLoad(Ix1_img, t);
                    vec4 B = imageLoad(Iy1_img, t);
                    vec4 e = imageLoad(I1_img, t) - sampleI2(vec2(t) + g + d);
                    if (steps == 0 && hw != FAST_HW) {
                        G.xx += A * A;
                        G.xy += A * B;
                        G.yy += B * B;
                    }
                    bx += A * e;
                    by += B * e;
                } while (++r <= hw);
            } while (++c <= hw);
        }
        end = takeStep(G, bx, by, d, steps);
    } while (end == STEPPING);
}

// ---- The fast path: hw 4 ----------------------------------------------------------------
// Its state, each invocation's own.

// The window, [column][row] as the plain sums run.
vec4 winIx[FAST_N][FAST_N], winIy[FAST_N][FAST_N], winI1[FAST_N][FAST_N];
// At k, column k's x and row k's y of the window's sample points: tg is t + g as the
// plain form adds them, f the current step's weight of the second texel.
vec2 tg[FAST_N], f[FAST_N];
// I2 at the grid's texels, [column][row] from its start.
vec4 grid[GRID_N][GRID_N];

// Reads the window once for all steps and returns its G.
Tensor readWindow(ivec2 p, vec2 g)
{
    Tensor G = Tensor(vec4(0.0), vec4(0.0), vec4(0.0));
    for (int c = 0; c < FAST_N; ++c)
        for (int r = 0; r < FAST_N; ++r) {
            ivec2 t = p + ivec2(c - FAST_HW, r - FAST_HW);
            vec4 a = imageLoad(Ix1_img, t);
            vec4 b = imageLoad(Iy1_img, t);
            winIx[c][r] = a;
            winIy[c][r] = b;
            winI1[c][r] = imageLoad(I1_img, t);
            G.xx += a * a;
            G.xy += a * b;
            G.yy += b * b;
        }
    for (int k = 0; k < FAST_N; ++k)
        tg[k] = vec2(p + k - FAST_HW) + g;
    return G;
}

// Splits the sample points t + g + d into each column's and row's integer part and
// weight, as the plain sample takes them, and returns whether the grid that starts at
// the lowest (integer part - k) serves them. It does when every column and row sits at
// start + k, or at start + k + 1 on a whole number (still parts of the image, where g and
// d cancel, land some just below and some on it), read as weight 1 on the grid's next
// texel: the plain sample's value. Truncation toward zero breaks it for a sample point
// left of or above the image that is not whole.
bool splitWindow(vec2 d, out ivec2 start)
{
    ivec2 i[FAST_N];
    for (int k = 0; k < FAST_N; ++k) {
        vec2 pt = tg[k] + d;
        i[k] = ivec2(pt);
        f[k] = pt - vec2(i[k]);
    }
    start = i[0];
    for (int k = 1; k < FAST_N; ++k)
        start = min(start, i[k] - k);
    bool serves = true;
    for (int k = 0; k < FAST_N; ++k) {
        ivec2 past = i[k] - k - start;
        serves = serves && (past.x == 0 || (past.x == 1 && f[k].x == 0.0)) &&
                 (past.y == 0 || (past.y == 1 && f[k].y == 0.0));
        f[k] = mix(f[k], vec2(1.0), notEqual(past, ivec2(0)));
    }
    return serves;
}

void loadGrid(ivec2 start)
{
    for (int c = 0; c < GRID_N; ++c)
        for (int r = 0; r < GRID_N; ++r)
            grid[c][r] = imageLoad(I2_img, start + ivec2(c, r));
}

// A step's b, with I2 sampled from the grid.
void sumOnGrid(out vec4 bx, out vec4 by)
{
    bx = vec4(0.0);
    by = vec4(0.0);
    for (int c = 0; c < FAST_N; ++c)
        for (int r = 0; r < FAST_N; ++r) {
            vec4 e = winI1[c][r] - bilinear(vec2(f[c].x, f[r].y), grid[c][r], grid[c + 1][r], grid[c][r + 1],
                                            grid[c + 1][r + 1]);
            bx += winIx[c][r] * e;
            by += winIy[c][r] * e;
        }
}

// The steps on the grid; returns why they ended. OFF_GRID hands the texel, with d and
// the steps taken, to the plain steps.
int gridSteps(Tensor G, inout vec2 d, inout int steps)
{
    ivec2 start;
    int end = splitWindow(d, start) ? STEPPING : OFF_GRID;
    if (end == STEPPING) do {
        loadGrid(start);
        ivec2 loaded = start;
        // The steps this grid serves. Each splits the next step's sample points, so that
        // the subgroup leaves together once one of its texels needs another grid.
        do {
            vec4 bx, by;
            sumOnGrid(bx, by);
            end = takeStep(G, bx, by, d, steps);
            if (end == STEPPING && !splitWindow(d, start))
                end = OFF_GRID;
        } while (end == STEPPING && !anyInSubgroup(start != loaded));
    } while (end == STEPPING);
    return end;
}

// ---- One texel ----------------------------------------------------------------------------

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(out_img))))
        return;

    vec2 g = coarserGuess(p);
    vec2 d = vec2(0.0);
    int steps = 0;
    int end = nIterations > 0 ? STEPPING : ALL_STEPS_TAKEN;
    Tensor G = Tensor(vec4(0.0), vec4(0.0), vec4(0.0));
    if (hw == FAST_HW) {
        G = readWindow(p, g);
        if (end == STEPPING)
            end = gridSteps(G, d, steps);
    }
    if (end == STEPPING || end == OFF_GRID) {
#ifdef COUNT_PLAIN_TEXELS
        atomicAdd(plainTexels[imageSize(out_img).x], 1u);
#endif
        plainSteps(p, g, G, d, steps);
    }

    float len = length(d);
    if (len > float(hw))
        d *= float(hw) / len;
    imageStore(out_img, p, vec4(g + d, 0.0, 0.0));
}
