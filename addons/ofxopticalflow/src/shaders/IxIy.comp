 
#version 430 core
// Central differences of the features along x and y, per channel; at an edge the
// neighbour is clamped, so the difference is one-sided and still halved.
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform readonly image2D src_img;
layout(binding = 1, rgba16f) uniform writeonly image2D Ix_img;
layout(binding = 2, rgba16f) uniform writeonly image2D Iy_img;

vec4 feature(ivec2 q, ivec2 size)
{
    return imageLoad(src_img, clamp(q, ivec2(0), size - 1));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(src_img);
    vec4 ix = 0.5 * (feature(p + ivec2(1, 0), size) - feature(p + ivec2(-1, 0), size));
    vec4 iy = 0.5 * (feature(p + ivec2(0, 1), size) - feature(p + ivec2(0, -1), size));
    imageStore(Ix_img, p, ix);
    imageStore(Iy_img, p, iy);
}