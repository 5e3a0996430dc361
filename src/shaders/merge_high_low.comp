 
#version 430 core
// The inverse of the depth split: low and high bytes back into 16-bit depth.
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

uniform sampler2D low_tex;
uniform sampler2D high_tex;
layout(binding = 2, r16) uniform writeonly image2D result_img;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec2 centre = vec2(p) + 0.5;
    int low = int(texture(low_tex, centre / vec2(textureSize(low_tex, 0))).r * 255.0);
    int high = int(texture(high_tex, centre / vec2(textureSize(high_tex, 0))).r * 255.0);
    imageStore(result_img, p, vec4(float((high << 8) | low) / 65535.0, 0.0, 0.0, 1.0));
}