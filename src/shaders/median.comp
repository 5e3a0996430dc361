 
#version 430 core
// Median filter of the 3-D images: per row of the window the sample of median vector
// length, then the median of those row medians. The velocity image (src_img) decides,
// the position image (src_img2) follows: its sample at the same place is taken.
// The order is that of a stable sort by length: of two samples of equal length the one
// further left (or, among row medians, further up) counts as the shorter, so where all
// lengths are equal the centre is chosen. Every way of reaching that order picks the
// same sample, so the result is bit for bit that of sorting each row and the row
// medians with n passes of a neighbour-swapping bubble sort (NaN lengths aside: the GL
// compiler keeps no order for them, in either form).
//
// Written for speed on a CPU rasteriser, where a branch or loop not taken still costs
// one pass of all its code, so what matters is the code every size runs:
// - Only lengths and indices are compared; the chosen sample's velocity and position
//   are loaded once at the end.
// - The window of three (the default) is worked straight from the images: nine
//   lengths, and each median of three by three comparisons.
// - A window of one is its centre: row and column 0 with h = 0.
// - Windows of five and more share row medians. The row median of pixel p for row
//   offset dy is the row median centred at (p.x, p.y + dy), so each work group first
//   finds the row medians of its WORK_GROUP_SIZE columns for its rows and h rows above
//   and below (one or two per invocation), keeps their lengths and columns in shared
//   memory, and then every pixel takes the median of its n row medians from there:
//   about n + 2 image loads per pixel instead of 2 n^2. The n values of a median stream
//   through five registers holding the five largest so far in order (the median of
//   n <= 9 values is the smallest of the n / 2 + 1 largest), starting from five values
//   shorter than any length. For windows of one and three these loops have no work and
//   cost one pass each.
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform readonly image2D src_img;
layout(binding = 1, rgba16f) uniform writeonly image2D dst_img;
layout(binding = 2, rgba16f) uniform readonly image2D src_img2;
layout(binding = 3, rgba16f) uniform writeonly image2D dst_img2;

uniform int win_size = 3;

#define MAX_HALF 4
// Row medians of the group: row r (0 .. WORK_GROUP_SIZE + 2 h - 1) lies r - h rows from
// the group's first row; the column is that of the group's pixels.
shared float rowLen[(WORK_GROUP_SIZE + 2 * MAX_HALF) * WORK_GROUP_SIZE];
shared int rowCol[(WORK_GROUP_SIZE + 2 * MAX_HALF) * WORK_GROUP_SIZE];

// Takes (nl, nk) into l4..l8 / k4..k8 (lengths ascending, later ones after equal ones):
// of the six the one that comes first leaves.
#define TAKE(nlv, nkv)                                                                   \
    {                                                                                    \
        float nl = nlv;                                                                  \
        int nk = nkv;                                                                    \
        bool c4 = l4 <= nl, c5 = l5 <= nl, c6 = l6 <= nl, c7 = l7 <= nl, c8 = l8 <= nl;  \
        l4 = c5 ? l5 : c4 ? nl : l4;                                                     \
        k4 = c5 ? k5 : c4 ? nk : k4;                                                     \
        l5 = c6 ? l6 : c5 ? nl : l5;                                                     \
        k5 = c6 ? k6 : c5 ? nk : k5;                                                     \
        l6 = c7 ? l7 : c6 ? nl : l6;                                                     \
        k6 = c7 ? k7 : c6 ? nk : k6;                                                     \
        l7 = c8 ? l8 : c7 ? nl : l7;                                                     \
        k7 = c8 ? k8 : c7 ? nk : k7;                                                     \
        l8 = c8 ? nl : l8;                                                               \
        k8 = c8 ? nk : k8;                                                               \
    }
#define START                                                                            \
    float l4 = -1.0, l5 = l4, l6 = l4, l7 = l4, l8 = l4;                                 \
    int k4 = 0, k5 = 0, k6 = 0, k7 = 0, k8 = 0;
// After n values: the median is the (h + 1)-th largest.
#define MEDIAN_L(h) (h == 0 ? l8 : h == 1 ? l7 : h == 2 ? l6 : h == 3 ? l5 : l4)
#define MEDIAN_K(h) (h == 0 ? k8 : h == 1 ? k7 : h == 2 ? k6 : h == 3 ? k5 : k4)

float velLength(ivec2 q)
{
    return length(imageLoad(src_img, q).xyz);
}

// Index (0, 1 or 2) of the median of three lengths.
int median3(float a, float b, float c)
{
    bool ab = a <= b, ac = a <= c, bc = b <= c;   // ab: a comes before b, and so on
    return ab != ac ? 0 : ab == bc ? 1 : 2;
}

// Column (0, 1 or 2) of the median of the three samples of row y at columns x0, x1, x2;
// l becomes its length.
int rowMedian3(int y, int x0, int x1, int x2, out float l)
{
    float a = velLength(ivec2(x0, y)), b = velLength(ivec2(x1, y)), c = velLength(ivec2(x2, y));
    int k = median3(a, b, c);
    l = k == 0 ? a : k == 1 ? b : c;
    return k;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 group = ivec2(gl_WorkGroupID.xy) * WORK_GROUP_SIZE;
    ivec2 last = imageSize(src_img) - ivec2(1);
    // The update keeps "Median Size" odd and within 1..9; any other size writes nothing.
    bool valid = win_size >= 1 && win_size <= 2 * MAX_HALF + 1 && win_size % 2 == 1;
    int n = valid ? win_size : 1;
    int h = n / 2;

    // The window of three straight from the images.
    int row = 0, col = 0;
    if (n == 3) {
        int x0 = clamp(p.x - 1, 0, last.x), x1 = clamp(p.x, 0, last.x), x2 = clamp(p.x + 1, 0, last.x);
        float l0, l1, l2;
        int k0 = rowMedian3(clamp(p.y - 1, 0, last.y), x0, x1, x2, l0);
        int k1 = rowMedian3(clamp(p.y, 0, last.y), x0, x1, x2, l1);
        int k2 = rowMedian3(clamp(p.y + 1, 0, last.y), x0, x1, x2, l2);
        row = median3(l0, l1, l2);
        col = row == 0 ? k0 : row == 1 ? k1 : k2;
    }

    // Windows of five and more: the group's row medians, then the median of each pixel's
    // n of them.
    for (int e = int(gl_LocalInvocationIndex); e < (n <= 3 ? 0 : (WORK_GROUP_SIZE + 2 * h) * WORK_GROUP_SIZE);
         e += WORK_GROUP_SIZE * WORK_GROUP_SIZE) {
        int y = clamp(group.y + e / WORK_GROUP_SIZE - h, 0, last.y);
        int x = group.x + e % WORK_GROUP_SIZE - h;
        START
        for (int i = 0; i < n; ++i) {
            TAKE(velLength(ivec2(clamp(x + i, 0, last.x), y)), i)
        }
        rowLen[e] = MEDIAN_L(h);
        rowCol[e] = MEDIAN_K(h);
    }
    barrier();

    // Row j of this pixel's window is row median ly + j of its column.
    int e0 = int(gl_LocalInvocationID.y) * WORK_GROUP_SIZE + int(gl_LocalInvocationID.x);
    START
    for (int j = 0; j < (n <= 3 ? 0 : n); ++j) {
        TAKE(rowLen[e0 + j * WORK_GROUP_SIZE], j)
    }
    if (n > 3) {
        row = MEDIAN_K(h);
        col = rowCol[e0 + row * WORK_GROUP_SIZE];
    }
    ivec2 q = clamp(p + ivec2(col, row) - ivec2(h), ivec2(0), last);
    if (valid) {
        imageStore(dst_img, p, vec4(imageLoad(src_img, q).xyz, 1.0));
        imageStore(dst_img2, p, vec4(imageLoad(src_img2, q).xyz, 1.0));
    }
}