 
#version 430 core
// Lucas-Kanade refinement of one pyramid level, written plainly: the reference that
// the add-on's optimised optical_flow.comp is compared with in tests and benchmarks.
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

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);

    vec2 g = vec2(0.0);
    if (has_vel == 1) {
        ivec2 q = p / 2;
        vec2 sum = imageLoad(vel_img, q).xy + imageLoad(vel_img, q + ivec2(1, 0)).xy +
                   imageLoad(vel_img, q + ivec2(0, 1)).xy + imageLoad(vel_img, q + ivec2(1, 1)).xy;
        g = 2.0 * (0.25 * sum);
    }

    vec2 d = vec2(0.0);
    vec4 Gxx = vec4(0.0), Gxy = vec4(0.0), Gyy = vec4(0.0);
    for (int j = 0; j < nIterations; ++j) {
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
        float G0 = dot(Gxx, Gxx) + dot(Gxy, Gxy);
        float G1 = dot(Gxx, Gxy) + dot(Gxy, Gyy);
        float G2 = dot(Gxy, Gxy) + dot(Gyy, Gyy);
        float b0 = dot(Gxx, bx) + dot(Gxy, by);
        float b1 = dot(Gxy, bx) + dot(Gyy, by);
        float det = G0 * G2 - G1 * G1;
        if (det != 0.0) {
            vec2 s = vec2(G2 * b0 - G1 * b1, G0 * b1 - G1 * b0) / det;
            d += s;
            if (length(s) < accuracy_threshold)
                break;
        }
    }

    float len = length(d);
    if (len > float(hw))
        d *= float(hw) / len;
    imageStore(out_img, p, vec4(g + d, 0.0, 0.0));
}
