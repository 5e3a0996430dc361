 
#version 430 core
// Four-channel features: the differences of each grey texel to its upper-left,
// upper-right, lower-left and lower-right neighbours (clamped into the image).
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, r16f) uniform readonly image2D src_img;
layout(binding = 1, rgba16f) uniform writeonly image2D out_img;

float gray(ivec2 q, ivec2 size)
{
    return imageLoad(src_img, clamp(q, ivec2(0), size - 1)).r;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(src_img);
    float c = gray(p, size);
    vec4 v = vec4(gray(p + ivec2(-1, -1), size), gray(p + ivec2(1, -1), size),
                  gray(p + ivec2(-1, 1), size), gray(p + ivec2(1, 1), size));
    imageStore(out_img, p, v - c);
}