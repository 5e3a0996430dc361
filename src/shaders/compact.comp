 
#version 430 core
// Flow and previous depth packed into one 16-bit normalised image.
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, rg16f) uniform readonly image2D vel2d_img;
layout(binding = 1, rgba16) uniform writeonly image2D compact_img;
uniform sampler2D pre_depth_tex;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec2 v = floor(imageLoad(vel2d_img, p).xy) / 1024.0 + 0.5;
    vec2 size = vec2(imageSize(vel2d_img));
    float f = texture(pre_depth_tex, (vec2(p) + 0.5) / size).r / 65535.0;
    imageStore(compact_img, p, vec4(v.x, v.y, f, 1.0));
}