 
#version 430 core
#extension GL_ARB_shader_group_vote : enable
// Lucas-Kanade refinement of one pyramid level on four-channel features.
// For every texel p of the previous features I1: start from twice the mean of the
// coarser level's flow around p / 2, iterate nIterations Gauss-Newton steps over the
// (2 hw + 1)^2 window, bound the refinement to hw and store guess + refinement.
//
// Speed (llvmpipe runs this on the CPU, and it is most of a frame), with the plain
// form's arithmetic kept to the last bit: every sum, product and sample below is the
// one the plain loop at the end computes, in the same order. For the default hw 4 the
// window is unrolled: its I1, Ix and Iy and the sums of G are read once per texel, and
// the samples of an iteration read I2 from the 10 x 10 grid of texels that they all
// fall in, loaded once.
// A sample point's integer part and weight depend only on its column (x) or its row (y),
// so they are taken once per column and row, from t + g + d as the plain form adds it.
// The grid starts at the lowest of (column k's integer part - k) and serves the window
// while every column's integer part is that start + k, or start + k + 1 at a whole
// sample point: still parts of the image, where g and d cancel to a few float steps,
// land some columns just below and some exactly on a whole number. Such a column is
// read as weight 1 on the grid's next column and 0 on its own, which gives the plain
// sample's value (weight 1 on the texel, 0 on the one after it) to the last bit, up to
// the sign of a zero term that no sum keeps (for finite features, as every input here
// gives). Where truncation toward zero breaks the grid (a sample point left of or above
// the image that is not whole), the texel goes on in the plain loop from the same
// state. An iteration that leaves d unchanged ends the iterations (every later one
// would repeat it exactly), so still parts of the image, where guess and d stay whole
// and I1 matches I2, cost one iteration.
//
// llvmpipe runs 8 texels in step (a subgroup) and asks whether any of them is still
// active only at the end of a pass through a loop's body; a branch that no texel takes
// is run all the same. So every loop here tests its count at the bottom (do-while): one
// tested at the top would run its whole body once more after the last iteration, with
// no texel active, which for the unrolled iteration is the cost of a sixth iteration.
// Loading the grid is most of an iteration's cost, and an iteration seldom moves the
// sample points past a whole texel; so the iterations run in an inner loop that keeps
// the grid and that the whole subgroup leaves, for the outer loop to load the grid
// again, as soon as one of its texels needs another grid (a texel leaving alone would
// wait, idle, for the others' iterations and then run its own while they idle).
// Without the subgroup vote each texel leaves on its own, with the same results.
// Texels that need
// none of the plain loop still pay one pass of it, which for its rolled window is one
// texel's sample.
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

#ifdef GL_ARB_shader_group_vote
#define ANY_INVOCATION(b) anyInvocationARB(b)
#else
#define ANY_INVOCATION(b) (b)
#endif

#define FAST_HW 4
#define FAST_N 9
#define GRID_N 10

// Bilinear sample whose integer part is truncated toward zero; texels outside the
// image read as zero.
vec4 sampleI2(vec2 pt)
{
    ivec2 i = ivec2(pt);
    vec2 f = pt - vec2(i);
    return (1.0 - f.x) * (1.0 - f.y) * imageLoad(I2_img, i) +
           f.x * (1.0 - f.y) * imageLoad(I2_img, i + ivec2(1, 0)) +
           (1.0 - f.x) * f.y * imageLoad(I2_img, i + ivec2(0, 1)) +
           f.x * f.y * imageLoad(I2_img, i + ivec2(1, 1));
}

// One Gauss-Newton step: d moves by the least-squares solution of the four per-channel
// 2 x 2 systems taken together, or not at all where the window has no texture (det 0).
// True when the iterations end: a step shorter than accuracy_threshold, or no move.
bool refine(vec4 Gxx, vec4 Gxy, vec4 Gyy, vec4 bx, vec4 by, inout vec2 d)
{
    float G0 = dot(Gxx, Gxx) + dot(Gxy, Gxy);
    float G1 = dot(Gxx, Gxy) + dot(Gxy, Gyy);
    float G2 = dot(Gxy, Gxy) + dot(Gyy, Gyy);
    float b0 = dot(Gxx, bx) + dot(Gxy, by);
    float b1 = dot(Gxy, bx) + dot(Gyy, by);
    float det = G0 * G2 - G1 * G1;
    vec2 s = vec2(0.0);
    if (det != 0.0) {
        s = vec2(G2 * b0 - G1 * b1, G0 * b1 - G1 * b0) / det;
        d += s;
        if (length(s) < accuracy_threshold)
            return true;
    }
    return s == vec2(0.0);
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(out_img))))
        return;

    vec2 g = vec2(0.0);
    if (has_vel == 1) {
        ivec2 q = p / 2;
        vec2 sum = imageLoad(vel_img, q).xy + imageLoad(vel_img, q + ivec2(1, 0)).xy +
                   imageLoad(vel_img, q + ivec2(0, 1)).xy + imageLoad(vel_img, q + ivec2(1, 1)).xy;
        g = 2.0 * (0.25 * sum);
    }

    // The refinement, the window's sums of G (taken once, in iteration 0) and the next
    // iteration: the plain loop goes on from whatever state the unrolled one leaves.
    vec2 d = vec2(0.0);
    vec4 Gxx = vec4(0.0), Gxy = vec4(0.0), Gyy = vec4(0.0);
    bool haveG = false;
    int j = 0;

    if (hw == FAST_HW) {
        // The window, column by column (index c * FAST_N + r), as the plain sums run.
        vec4 A[FAST_N * FAST_N], B[FAST_N * FAST_N], I1[FAST_N * FAST_N];
#define LOAD_TEXEL(c, r)                                                    \
        {                                                                   \
            ivec2 t = p + ivec2(c - FAST_HW, r - FAST_HW);                  \
            vec4 a = imageLoad(Ix1_img, t);                                 \
            vec4 b = imageLoad(Iy1_img, t);                                 \
            A[c * FAST_N + r] = a;                                          \
            B[c * FAST_N + r] = b;                                          \
            I1[c * FAST_N + r] = imageLoad(I1_img, t);                      \
            Gxx += a * a;                                                   \
            Gxy += a * b;                                                   \
            Gyy += b * b;                                                   \
        }
#define LOAD_COLUMN(c)                                                      \
        LOAD_TEXEL(c, 0) LOAD_TEXEL(c, 1) LOAD_TEXEL(c, 2) LOAD_TEXEL(c, 3) \
        LOAD_TEXEL(c, 4) LOAD_TEXEL(c, 5) LOAD_TEXEL(c, 6) LOAD_TEXEL(c, 7) \
        LOAD_TEXEL(c, 8)
        LOAD_COLUMN(0) LOAD_COLUMN(1) LOAD_COLUMN(2) LOAD_COLUMN(3) LOAD_COLUMN(4)
        LOAD_COLUMN(5) LOAD_COLUMN(6) LOAD_COLUMN(7) LOAD_COLUMN(8)
        haveG = true;

        // The sample points' coordinates without the refinement, t + g, as the plain
        // form adds them; a column's x and a row's y are the same for the whole window.
        float tgx[FAST_N], tgy[FAST_N];
#define OFFSET(k)                                                           \
        tgx[k] = float(p.x + k - FAST_HW) + g.x;                            \
        tgy[k] = float(p.y + k - FAST_HW) + g.y;
        OFFSET(0) OFFSET(1) OFFSET(2) OFFSET(3) OFFSET(4) OFFSET(5) OFFSET(6) OFFSET(7) OFFSET(8)

        // Each column's and row's integer part and weight for the refinement d, exactly as
        // the plain sample takes them per texel.
        float fx[FAST_N], fy[FAST_N];
        int ix[FAST_N], iy[FAST_N];
        int ix0, iy0;
        bool regular;
#define SPLIT(k)                                                            \
        {                                                                   \
            float px = tgx[k] + d.x, py = tgy[k] + d.y;                     \
            ix[k] = int(px);                                                \
            iy[k] = int(py);                                                \
            fx[k] = px - float(ix[k]);                                      \
            fy[k] = py - float(iy[k]);                                      \
        }
#define LOWEST(k)                                                           \
        ix0 = min(ix0, ix[k] - k);                                          \
        iy0 = min(iy0, iy[k] - k);
        // A column one past the start must sit on a whole number; it is read from the
        // next grid column.
#define ALIGN(k)                                                                    \
        {                                                                           \
            bool nx = ix[k] - k != ix0, ny = iy[k] - k != iy0;                      \
            regular = regular && (!nx || (ix[k] - k == ix0 + 1 && fx[k] == 0.0)) && \
                      (!ny || (iy[k] - k == iy0 + 1 && fy[k] == 0.0));              \
            fx[k] = nx ? 1.0 : fx[k];                                               \
            fy[k] = ny ? 1.0 : fy[k];                                               \
        }
#define SPLIT_WINDOW                                                                     \
        SPLIT(0) SPLIT(1) SPLIT(2) SPLIT(3) SPLIT(4) SPLIT(5) SPLIT(6) SPLIT(7) SPLIT(8) \
        ix0 = ix[0];                                                                     \
        iy0 = iy[0];                                                                     \
        LOWEST(1) LOWEST(2) LOWEST(3) LOWEST(4) LOWEST(5) LOWEST(6) LOWEST(7) LOWEST(8)  \
        regular = true;                                                                  \
        ALIGN(0) ALIGN(1) ALIGN(2) ALIGN(3) ALIGN(4) ALIGN(5) ALIGN(6) ALIGN(7) ALIGN(8)
        SPLIT_WINDOW

        if (j < nIterations && regular) do {
            // The 10 x 10 texels that all samples of the window read, each loaded once.
            vec4 G[GRID_N * GRID_N];
#define LOAD_GRID(c)                                                        \
            G[c * GRID_N + 0] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 0)); \
            G[c * GRID_N + 1] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 1)); \
            G[c * GRID_N + 2] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 2)); \
            G[c * GRID_N + 3] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 3)); \
            G[c * GRID_N + 4] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 4)); \
            G[c * GRID_N + 5] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 5)); \
            G[c * GRID_N + 6] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 6)); \
            G[c * GRID_N + 7] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 7)); \
            G[c * GRID_N + 8] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 8)); \
            G[c * GRID_N + 9] = imageLoad(I2_img, ivec2(ix0 + c, iy0 + 9));
            LOAD_GRID(0) LOAD_GRID(1) LOAD_GRID(2) LOAD_GRID(3) LOAD_GRID(4)
            LOAD_GRID(5) LOAD_GRID(6) LOAD_GRID(7) LOAD_GRID(8) LOAD_GRID(9)
            int gx0 = ix0, gy0 = iy0;
            // The iterations this grid serves. The next iteration's split is taken at the
            // end of each, so that the subgroup leaves together once one texel's sample
            // points have moved to another grid.
            do {
                vec4 bx = vec4(0.0), by = vec4(0.0);
#define SUM_TEXEL(c, r)                                                          \
                {                                                                \
                    vec4 s = (1.0 - fx[c]) * (1.0 - fy[r]) * G[c * GRID_N + r] + \
                             fx[c] * (1.0 - fy[r]) * G[(c + 1) * GRID_N + r] +   \
                             (1.0 - fx[c]) * fy[r] * G[c * GRID_N + r + 1] +     \
                             fx[c] * fy[r] * G[(c + 1) * GRID_N + r + 1];        \
                    vec4 e = I1[c * FAST_N + r] - s;                             \
                    bx += A[c * FAST_N + r] * e;                                 \
                    by += B[c * FAST_N + r] * e;                                 \
                }
#define SUM_COLUMN(c)                                                           \
                SUM_TEXEL(c, 0) SUM_TEXEL(c, 1) SUM_TEXEL(c, 2) SUM_TEXEL(c, 3) \
                SUM_TEXEL(c, 4) SUM_TEXEL(c, 5) SUM_TEXEL(c, 6) SUM_TEXEL(c, 7) \
                SUM_TEXEL(c, 8)
                SUM_COLUMN(0) SUM_COLUMN(1) SUM_COLUMN(2) SUM_COLUMN(3) SUM_COLUMN(4)
                SUM_COLUMN(5) SUM_COLUMN(6) SUM_COLUMN(7) SUM_COLUMN(8)

                if (refine(Gxx, Gxy, Gyy, bx, by, d)) {
                    j = nIterations;   // ended: nothing is left for the plain loop
                    break;
                }
                ++j;
                if (j == nIterations)
                    break;
                SPLIT_WINDOW
                if (!regular || ANY_INVOCATION(regular && (ix0 != gx0 || iy0 != gy0)))
                    break;
            } while (true);
        } while (j < nIterations && regular);
    }

    // Any other half window, and the texels the grid cannot serve: the plain form.
    if (j < nIterations) do {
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
                    if (j == 0 && !haveG) {
                        Gxx += A * A;
                        Gxy += A * B;
                        Gyy += B * B;
                    }
                    bx += A * e;
                    by += B * e;
                    ++r;
                } while (r <= hw);
                ++c;
            } while (c <= hw);
        }
        if (refine(Gxx, Gxy, Gyy, bx, by, d))
            break;
        ++j;
    } while (j < nIterations);

    float len = length(d);
    if (len > float(hw))
        d *= float(hw) / len;
    imageStore(out_img, p, vec4(g + d, 0.0, 0.0));
}
