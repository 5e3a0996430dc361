 
#version 430 core
// Median filter of the 3-D images: per row of the window the sample of median vector
// length, then the median of those row medians. The velocity image (src_img) decides,
// the position image (src_img2) follows: its sample at the same place is taken.
// Sorting is a bubble sort of n passes that swaps neighbours only when the later one is
// strictly shorter, so equal lengths keep their left-to-right (top-to-bottom) order.
//
// Written for speed on a CPU rasteriser: each odd window size has its own body whose
// samples live in named registers (shifted in from the right), never in arrays indexed
// at run time. main selects the body by a loop that runs once for its own size: an
// untaken branch still runs under a zero mask there, but a loop is left as soon as no
// lane is active. The loops inside a body run win_size times, so a body that is not
// selected costs one pass of each.
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform readonly image2D src_img;
layout(binding = 1, rgba16f) uniform writeonly image2D dst_img;
layout(binding = 2, rgba16f) uniform readonly image2D src_img2;
layout(binding = 3, rgba16f) uniform writeonly image2D dst_img2;

uniform int win_size = 3;

// A sample is its velocity a, its position b and the length l of its velocity.
#define SHIFT(a, b, l, na, nb, nl) a = na; b = nb; l = nl;
#define LOAD(a, b, l, q, last)                                 \
    a = imageLoad(src_img, clamp(q, ivec2(0), last)).xyz;      \
    b = imageLoad(src_img2, clamp(q, ivec2(0), last)).xyz;     \
    l = length(a);
#define CSWAP(a0, b0, l0, a1, b1, l1)                          \
    if (l1 < l0) {                                             \
        vec3 t = a0; a0 = a1; a1 = t;                          \
        t = b0; b0 = b1; b1 = t;                               \
        float s = l0; l0 = l1; l1 = s;                         \
    }

// A window of one sample is a copy.
void median1(ivec2 p)
{
    imageStore(dst_img, p, vec4(imageLoad(src_img, p).xyz, 1.0));
    imageStore(dst_img2, p, vec4(imageLoad(src_img2, p).xyz, 1.0));
}

void median3(ivec2 p)
{
    ivec2 last = imageSize(src_img) - ivec2(1);
    vec3 a0, a1, a2;
    vec3 b0, b1, b2;
    float l0, l1, l2;
    vec3 ra0, ra1, ra2;
    vec3 rb0, rb1, rb2;
    float rl0, rl1, rl2;
    for (int row = 0; row < win_size; ++row) {
        for (int col = 0; col < win_size; ++col) {
            SHIFT(a0, b0, l0, a1, b1, l1)
            SHIFT(a1, b1, l1, a2, b2, l2)
            LOAD(a2, b2, l2, p + ivec2(col - 1, row - 1), last)
        }
        for (int pass = 0; pass < win_size; ++pass) {
            CSWAP(a0, b0, l0, a1, b1, l1)
            CSWAP(a1, b1, l1, a2, b2, l2)
        }
        SHIFT(ra0, rb0, rl0, ra1, rb1, rl1)
        SHIFT(ra1, rb1, rl1, ra2, rb2, rl2)
        ra2 = a1;
        rb2 = b1;
        rl2 = length(a1);
    }
    for (int pass = 0; pass < win_size; ++pass) {
        CSWAP(ra0, rb0, rl0, ra1, rb1, rl1)
        CSWAP(ra1, rb1, rl1, ra2, rb2, rl2)
    }
    imageStore(dst_img, p, vec4(ra1, 1.0));
    imageStore(dst_img2, p, vec4(rb1, 1.0));
}

void median5(ivec2 p)
{
    ivec2 last = imageSize(src_img) - ivec2(1);
    vec3 a0, a1, a2, a3, a4;
    vec3 b0, b1, b2, b3, b4;
    float l0, l1, l2, l3, l4;
    vec3 ra0, ra1, ra2, ra3, ra4;
    vec3 rb0, rb1, rb2, rb3, rb4;
    float rl0, rl1, rl2, rl3, rl4;
    for (int row = 0; row < win_size; ++row) {
        for (int col = 0; col < win_size; ++col) {
            SHIFT(a0, b0, l0, a1, b1, l1)
            SHIFT(a1, b1, l1, a2, b2, l2)
            SHIFT(a2, b2, l2, a3, b3, l3)
            SHIFT(a3, b3, l3, a4, b4, l4)
            LOAD(a4, b4, l4, p + ivec2(col - 2, row - 2), last)
        }
        for (int pass = 0; pass < win_size; ++pass) {
            CSWAP(a0, b0, l0, a1, b1, l1)
            CSWAP(a1, b1, l1, a2, b2, l2)
            CSWAP(a2, b2, l2, a3, b3, l3)
            CSWAP(a3, b3, l3, a4, b4, l4)
        }
        SHIFT(ra0, rb0, rl0, ra1, rb1, rl1)
        SHIFT(ra1, rb1, rl1, ra2, rb2, rl2)
        SHIFT(ra2, rb2, rl2, ra3, rb3, rl3)
        SHIFT(ra3, rb3, rl3, ra4, rb4, rl4)
        ra4 = a2;
        rb4 = b2;
        rl4 = length(a2);
    }
    for (int pass = 0; pass < win_size; ++pass) {
        CSWAP(ra0, rb0, rl0, ra1, rb1, rl1)
        CSWAP(ra1, rb1, rl1, ra2, rb2, rl2)
        CSWAP(ra2, rb2, rl2, ra3, rb3, rl3)
        CSWAP(ra3, rb3, rl3, ra4, rb4, rl4)
    }
    imageStore(dst_img, p, vec4(ra2, 1.0));
    imageStore(dst_img2, p, vec4(rb2, 1.0));
}

void median7(ivec2 p)
{
    ivec2 last = imageSize(src_img) - ivec2(1);
    vec3 a0, a1, a2, a3, a4, a5, a6;
    vec3 b0, b1, b2, b3, b4, b5, b6;
    float l0, l1, l2, l3, l4, l5, l6;
    vec3 ra0, ra1, ra2, ra3, ra4, ra5, ra6;
    vec3 rb0, rb1, rb2, rb3, rb4, rb5, rb6;
    float rl0, rl1, rl2, rl3, rl4, rl5, rl6;
    for (int row = 0; row < win_size; ++row) {
        for (int col = 0; col < win_size; ++col) {
            SHIFT(a0, b0, l0, a1, b1, l1)
            SHIFT(a1, b1, l1, a2, b2, l2)
            SHIFT(a2, b2, l2, a3, b3, l3)
            SHIFT(a3, b3, l3, a4, b4, l4)
            SHIFT(a4, b4, l4, a5, b5, l5)
            SHIFT(a5, b5, l5, a6, b6, l6)
            LOAD(a6, b6, l6, p + ivec2(col - 3, row - 3), last)
        }
        for (int pass = 0; pass < win_size; ++pass) {
            CSWAP(a0, b0, l0, a1, b1, l1)
            CSWAP(a1, b1, l1, a2, b2, l2)
            CSWAP(a2, b2, l2, a3, b3, l3)
            CSWAP(a3, b3, l3, a4, b4, l4)
            CSWAP(a4, b4, l4, a5, b5, l5)
            CSWAP(a5, b5, l5, a6, b6, l6)
        }
        SHIFT(ra0, rb0, rl0, ra1, rb1, rl1)
        SHIFT(ra1, rb1, rl1, ra2, rb2, rl2)
        SHIFT(ra2, rb2, rl2, ra3, rb3, rl3)
        SHIFT(ra3, rb3, rl3, ra4, rb4, rl4)
        SHIFT(ra4, rb4, rl4, ra5, rb5, rl5)
        SHIFT(ra5, rb5, rl5, ra6, rb6, rl6)
        ra6 = a3;
        rb6 = b3;
        rl6 = length(a3);
    }
    for (int pass = 0; pass < win_size; ++pass) {
        CSWAP(ra0, rb0, rl0, ra1, rb1, rl1)
        CSWAP(ra1, rb1, rl1, ra2, rb2, rl2)
        CSWAP(ra2, rb2, rl2, ra3, rb3, rl3)
        CSWAP(ra3, rb3, rl3, ra4, rb4, rl4)
        CSWAP(ra4, rb4, rl4, ra5, rb5, rl5)
        CSWAP(ra5, rb5, rl5, ra6, rb6, rl6)
    }
    imageStore(dst_img, p, vec4(ra3, 1.0));
    imageStore(dst_img2, p, vec4(rb3, 1.0));
}

void median9(ivec2 p)
{
    ivec2 last = imageSize(src_img) - ivec2(1);
    vec3 a0, a1, a2, a3, a4, a5, a6, a7, a8;
    vec3 b0, b1, b2, b3, b4, b5, b6, b7, b8;
    float l0, l1, l2, l3, l4, l5, l6, l7, l8;
    vec3 ra0, ra1, ra2, ra3, ra4, ra5, ra6, ra7, ra8;
    vec3 rb0, rb1, rb2, rb3, rb4, rb5, rb6, rb7, rb8;
    float rl0, rl1, rl2, rl3, rl4, rl5, rl6, rl7, rl8;
    for (int row = 0; row < win_size; ++row) {
        for (int col = 0; col < win_size; ++col) {
            SHIFT(a0, b0, l0, a1, b1, l1)
            SHIFT(a1, b1, l1, a2, b2, l2)
            SHIFT(a2, b2, l2, a3, b3, l3)
            SHIFT(a3, b3, l3, a4, b4, l4)
            SHIFT(a4, b4, l4, a5, b5, l5)
            SHIFT(a5, b5, l5, a6, b6, l6)
            SHIFT(a6, b6, l6, a7, b7, l7)
            SHIFT(a7, b7, l7, a8, b8, l8)
            LOAD(a8, b8, l8, p + ivec2(col - 4, row - 4), last)
        }
        for (int pass = 0; pass < win_size; ++pass) {
            CSWAP(a0, b0, l0, a1, b1, l1)
            CSWAP(a1, b1, l1, a2, b2, l2)
            CSWAP(a2, b2, l2, a3, b3, l3)
            CSWAP(a3, b3, l3, a4, b4, l4)
            CSWAP(a4, b4, l4, a5, b5, l5)
            CSWAP(a5, b5, l5, a6, b6, l6)
            CSWAP(a6, b6, l6, a7, b7, l7)
            CSWAP(a7, b7, l7, a8, b8, l8)
        }
        SHIFT(ra0, rb0, rl0, ra1, rb1, rl1)
        SHIFT(ra1, rb1, rl1, ra2, rb2, rl2)
        SHIFT(ra2, rb2, rl2, ra3, rb3, rl3)
        SHIFT(ra3, rb3, rl3, ra4, rb4, rl4)
        SHIFT(ra4, rb4, rl4, ra5, rb5, rl5)
        SHIFT(ra5, rb5, rl5, ra6, rb6, rl6)
        SHIFT(ra6, rb6, rl6, ra7, rb7, rl7)
        SHIFT(ra7, rb7, rl7, ra8, rb8, rl8)
        ra8 = a4;
        rb8 = b4;
        rl8 = length(a4);
    }
    for (int pass = 0; pass < win_size; ++pass) {
        CSWAP(ra0, rb0, rl0, ra1, rb1, rl1)
        CSWAP(ra1, rb1, rl1, ra2, rb2, rl2)
        CSWAP(ra2, rb2, rl2, ra3, rb3, rl3)
        CSWAP(ra3, rb3, rl3, ra4, rb4, rl4)
        CSWAP(ra4, rb4, rl4, ra5, rb5, rl5)
        CSWAP(ra5, rb5, rl5, ra6, rb6, rl6)
        CSWAP(ra6, rb6, rl6, ra7, rb7, rl7)
        CSWAP(ra7, rb7, rl7, ra8, rb8, rl8)
    }
    imageStore(dst_img, p, vec4(ra4, 1.0));
    imageStore(dst_img2, p, vec4(rb4, 1.0));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    // The update keeps "Median Size" odd and within 1..9; any other size writes nothing.
    for (int once = 0; once < (win_size == 1 ? 1 : 0); ++once) {
        median1(p);
    }
    for (int once = 0; once < (win_size == 3 ? 1 : 0); ++once) {
        median3(p);
    }
    for (int once = 0; once < (win_size == 5 ? 1 : 0); ++once) {
        median5(p);
    }
    for (int once = 0; once < (win_size == 7 ? 1 : 0); ++once) {
        median7(p);
    }
    for (int once = 0; once < (win_size == 9 ? 1 : 0); ++once) {
        median9(p);
    }
}