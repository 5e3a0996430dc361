 
#version 430 core
// Splits the 16-bit depth (millimetres) into its low byte (red) and high byte (green).
// The normalised value times 65535 is rounded, not truncated: the conversion from 16
// bits may land a hair below the whole number (257 would become 256).
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, r16) uniform readonly image2D depth_img;
layout(binding = 1, rg8) uniform writeonly image2D depth_low_high_image;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    uint depth = uint(int(imageLoad(depth_img, p).r * 65535.0 + 0.5));
    float high = float((depth >> 8) & 0xFFu) / 255.0;
    float low = float(depth & 0xFFu) / 255.0;
    imageStore(depth_low_high_image, p, vec4(low, high, 0.0, 0.0));
}