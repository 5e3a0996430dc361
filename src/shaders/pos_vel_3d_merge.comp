 
#version 430 core
// Position and velocity side by side in one image: the velocity at p + (W, W).
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform readonly image2D pos3d_img;
layout(binding = 1, rgba16f) uniform readonly image2D vel3d_img;
layout(binding = 2, rgba16f) uniform writeonly image2D pos3d_vel3d_img;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    int w = imageSize(pos3d_img).x;
    imageStore(pos3d_vel3d_img, p, imageLoad(pos3d_img, p));
    imageStore(pos3d_vel3d_img, p + ivec2(w, w), imageLoad(vel3d_img, p));
}