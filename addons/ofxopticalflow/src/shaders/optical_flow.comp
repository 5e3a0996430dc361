 
#version 430 core
// Lucas-Kanade refinement of one pyramid level on four-channel features.
// For every texel p of the previous features I1: start from twice the mean of the
// coarser level's flow around p / 2, iterate nIterations Gauss-Newton steps over the
// (2 hw + 1)^2 window, bound the refinement to hw and store guess + refinement.
//
// Speed (llvmpipe runs this on the CPU, and it is most of a frame): within one
// iteration every window texel samples I2 at the same offset guess + d, so the bilinear
// weights are shared. For the default hw 4 the window is unrolled: I2 is loaded once
// per iteration as a 10 x 10 grid, interpolated vertically per grid column and
// horizontally per window texel; the window's I1, Ix and Iy and the sums of G are read
// once per texel. The shared weights assume floor(t + offset) = int(t + offset), which
// fails only where a sample point has a negative coordinate that is not whole: such
// texels start again in the plain loop, which also serves every other hw. The fallback
// is a loop rather than a branch because llvmpipe runs a branch that no lane takes, but
// ends a loop at once when no lane is active. An iteration that leaves d unchanged ends
// the iterations (every later one would repeat it exactly), so still parts of the image,
// where guess and d stay whole and I1 matches I2, cost one iteration.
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

#define FAST_HW 4
#define FAST_N 9          // 2 * FAST_HW + 1
#define GRID_N 10         // FAST_N + 1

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

// The least-squares step of the four per-channel 2 x 2 systems taken together; false
// when the window has no texture (determinant 0).
bool solveStep(vec4 Gxx, vec4 Gxy, vec4 Gyy, vec4 bx, vec4 by, out vec2 s)
{
    float G0 = dot(Gxx, Gxx) + dot(Gxy, Gxy);
    float G1 = dot(Gxx, Gxy) + dot(Gxy, Gyy);
    float G2 = dot(Gxy, Gxy) + dot(Gyy, Gyy);
    float b0 = dot(Gxx, bx) + dot(Gxy, by);
    float b1 = dot(Gxy, bx) + dot(Gyy, by);
    float det = G0 * G2 - G1 * G1;
    s = vec2(0.0);
    if (det == 0.0)
        return false;
    s = vec2(G2 * b0 - G1 * b1, G0 * b1 - G1 * b0) / det;
    return true;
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

    vec2 d = vec2(0.0);
    vec4 Gxx = vec4(0.0), Gxy = vec4(0.0), Gyy = vec4(0.0);
    bool plain = hw != FAST_HW;

    if (!plain) {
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

        for (int j = 0; j < nIterations; ++j) {
            vec2 o = g + d;
            vec2 fo = floor(o);
            vec2 f = o - fo;
            // Truncation toward zero differs from floor only for a sample coordinate
            // between -2 and 0 that is not whole (further out both read zeros): such a
            // texel starts again in the plain loop below. Whole offsets, as in still parts
            // of the image, never do.
            vec2 first = vec2(p - ivec2(FAST_HW)) + o;
            if ((first.x < 0.0 && first.x > float(-2 - 2 * FAST_HW) && f.x != 0.0) ||
                (first.y < 0.0 && first.y > float(-2 - 2 * FAST_HW) && f.y != 0.0)) {
                plain = true;
                break;
            }
            ivec2 base = p - ivec2(FAST_HW) + ivec2(fo);
            vec4 bx = vec4(0.0), by = vec4(0.0);
            // v0 holds grid column c interpolated vertically, v1 column c + 1.
            vec4 v0[FAST_N], v1[FAST_N], col[GRID_N];
#define LOAD_GRID(gc, v)                                                    \
            col[0] = imageLoad(I2_img, base + ivec2(gc, 0));                \
            col[1] = imageLoad(I2_img, base + ivec2(gc, 1));                \
            col[2] = imageLoad(I2_img, base + ivec2(gc, 2));                \
            col[3] = imageLoad(I2_img, base + ivec2(gc, 3));                \
            col[4] = imageLoad(I2_img, base + ivec2(gc, 4));                \
            col[5] = imageLoad(I2_img, base + ivec2(gc, 5));                \
            col[6] = imageLoad(I2_img, base + ivec2(gc, 6));                \
            col[7] = imageLoad(I2_img, base + ivec2(gc, 7));                \
            col[8] = imageLoad(I2_img, base + ivec2(gc, 8));                \
            col[9] = imageLoad(I2_img, base + ivec2(gc, 9));                \
            v[0] = col[0] + f.y * (col[1] - col[0]);                        \
            v[1] = col[1] + f.y * (col[2] - col[1]);                        \
            v[2] = col[2] + f.y * (col[3] - col[2]);                        \
            v[3] = col[3] + f.y * (col[4] - col[3]);                        \
            v[4] = col[4] + f.y * (col[5] - col[4]);                        \
            v[5] = col[5] + f.y * (col[6] - col[5]);                        \
            v[6] = col[6] + f.y * (col[7] - col[6]);                        \
            v[7] = col[7] + f.y * (col[8] - col[7]);                        \
            v[8] = col[8] + f.y * (col[9] - col[8]);
#define SUM_TEXEL(c, r, vl, vr)                                             \
            {                                                               \
                vec4 e = I1[c * FAST_N + r] - (vl[r] + f.x * (vr[r] - vl[r])); \
                bx += A[c * FAST_N + r] * e;                                \
                by += B[c * FAST_N + r] * e;                                \
            }
#define SUM_COLUMN(c, vl, vr)                                               \
            SUM_TEXEL(c, 0, vl, vr) SUM_TEXEL(c, 1, vl, vr) SUM_TEXEL(c, 2, vl, vr) \
            SUM_TEXEL(c, 3, vl, vr) SUM_TEXEL(c, 4, vl, vr) SUM_TEXEL(c, 5, vl, vr) \
            SUM_TEXEL(c, 6, vl, vr) SUM_TEXEL(c, 7, vl, vr) SUM_TEXEL(c, 8, vl, vr)
            LOAD_GRID(0, v0)
            LOAD_GRID(1, v1) SUM_COLUMN(0, v0, v1)
            LOAD_GRID(2, v0) SUM_COLUMN(1, v1, v0)
            LOAD_GRID(3, v1) SUM_COLUMN(2, v0, v1)
            LOAD_GRID(4, v0) SUM_COLUMN(3, v1, v0)
            LOAD_GRID(5, v1) SUM_COLUMN(4, v0, v1)
            LOAD_GRID(6, v0) SUM_COLUMN(5, v1, v0)
            LOAD_GRID(7, v1) SUM_COLUMN(6, v0, v1)
            LOAD_GRID(8, v0) SUM_COLUMN(7, v1, v0)
            LOAD_GRID(9, v1) SUM_COLUMN(8, v0, v1)

            vec2 s;
            if (solveStep(Gxx, Gxy, Gyy, bx, by, s)) {
                d += s;
                if (length(s) < accuracy_threshold)
                    break;
            }
            // An iteration that left d as it was (no step, or no texture) would be
            // repeated exactly by every later one: still parts of the image end here.
            if (s == vec2(0.0))
                break;
        }
    }

    // Any other half window, and the texels that left the fast loop: the plain form.
    if (plain) {
        d = vec2(0.0);
        Gxx = vec4(0.0);
        Gxy = vec4(0.0);
        Gyy = vec4(0.0);
    }
    for (int j = plain ? 0 : nIterations; j < nIterations; ++j) {
        vec4 bx = vec4(0.0), by = vec4(0.0);
        for (int c = -hw; c <= hw; ++c) {
            for (int r = -hw; r <= hw; ++r) {
                ivec2 t = p + ivec2(c, r);
                vec4 A = imageLoad(Ix1_img, t);
                vec4 B = imageLoad(Iy1_img, t);
                vec4 e = imageLoad(I1_img, t) - sampleI2(vec2(t) + g + d);
                if (j == 0) {
                    Gxx += A * A;
                    Gxy += A * B;
                    Gyy += B * B;
                }
                bx += A * e;
                by += B * e;
            }
        }
        vec2 s;
        if (solveStep(Gxx, Gxy, Gyy, bx, by, s)) {
            d += s;
            if (length(s) < accuracy_threshold)
                break;
        }
        if (s == vec2(0.0))
            break;
    }

    float len = length(d);
    if (len > float(hw))
        d *= float(hw) / len;
    imageStore(out_img, p, vec4(g + d, 0.0, 0.0));
}
