 
#version 430 core
// 3 x 3 binomial blur of a grey image. Neighbours outside the image read as zero.
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, r16f) uniform readonly image2D src_img;
layout(binding = 1, r16f) uniform writeonly image2D out_img;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    float sum = 0.0625 * (imageLoad(src_img, p + ivec2(-1, -1)).r + imageLoad(src_img, p + ivec2(1, -1)).r +
                          imageLoad(src_img, p + ivec2(-1, 1)).r + imageLoad(src_img, p + ivec2(1, 1)).r) +
                0.125 * (imageLoad(src_img, p + ivec2(0, -1)).r + imageLoad(src_img, p + ivec2(-1, 0)).r +
                         imageLoad(src_img, p + ivec2(1, 0)).r + imageLoad(src_img, p + ivec2(0, 1)).r) +
                0.25 * imageLoad(src_img, p).r;
    imageStore(out_img, p, vec4(sum, 0.0, 0.0, 1.0));
}