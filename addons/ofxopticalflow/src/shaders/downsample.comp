 
#version 430 core
// One pyramid step: the coarser level's texel p filters the finer level's columns (and
// rows) 2p - 1 .. 2p + 2 with the weights 1/8, 3/8, 3/8, 1/8, every tap clamped into
// the image, written as 1-2-1 weights over the 2 x 2 block means that start at 2p and at
// its eight neighbours.
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, r16f) uniform readonly image2D src_img;
layout(binding = 1, r16f) uniform writeonly image2D out_img;

float texel(ivec2 q, ivec2 size)
{
    return imageLoad(src_img, clamp(q, ivec2(0), size - 1)).r;
}

// Mean of the 2 x 2 block whose top-left texel is q.
float block(ivec2 q, ivec2 size)
{
    return (texel(q, size) + texel(q + ivec2(1, 0), size) +
            texel(q + ivec2(0, 1), size) + texel(q + ivec2(1, 1), size)) * 0.25;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(src_img);
    ivec2 q = 2 * p;
    float centre = block(q, size);
    float sides = block(q + ivec2(-1, 0), size) + block(q + ivec2(1, 0), size) +
                  block(q + ivec2(0, -1), size) + block(q + ivec2(0, 1), size);
    float corners = block(q + ivec2(-1, -1), size) + block(q + ivec2(1, -1), size) +
                    block(q + ivec2(-1, 1), size) + block(q + ivec2(1, 1), size);
    float value = 0.25 * centre + 0.125 * sides + 0.0625 * corners;
    imageStore(out_img, p, vec4(value, 0.0, 0.0, 1.0));
}