 
#version 430 core
// 3-D position and velocity of each depth pixel: the pixel of the previous frame and
// the place its flow carries it to in the current one are lifted onto their rays by
// their depths and moved into the world frame by model_mat. Pixels without valid
// depths, with a depth jump, moving along their line of sight or outside the clip box
// get (0, 0, 0).
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, rg16f) uniform readonly image2D vel2d_img;
layout(binding = 1, rgba16f) uniform writeonly image2D vel3d_img;
layout(binding = 2, rgba16f) uniform writeonly image2D pos3d_img;

uniform sampler2D pre_depth_tex;
uniform sampler2D depth_tex;

uniform float cam_dot_threshold = 0.1;
uniform float depth_diff_threshold = 0.9;
uniform mat4 model_mat;
uniform vec3 box_size;
uniform bool clip;
uniform float scale;

const float fovy = 60.0;
const float PI = 3.1415926;

// The sensor-frame ray through an image point, at unit distance along -z.
vec3 ray(vec2 pt, vec2 size, float focal)
{
    return vec3((pt.x - size.x / 2.0) / focal, -(pt.y - size.y / 2.0) / focal, -1.0);
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec2 S = vec2(imageSize(vel2d_img));
    float focal = (S.y / 2.0) / tan(fovy / 2.0 * PI / 180.0);

    vec2 v = imageLoad(vel2d_img, p).xy;
    vec2 from = vec2(p) + 0.5;
    vec2 to = from + v;

    float d_from = texture(pre_depth_tex, from / S).r * scale / 1000.0;
    float d_to = texture(depth_tex, to / S).r * scale / 1000.0;

    if (d_from == 0.0 || d_to == 0.0 || abs(d_from - d_to) > depth_diff_threshold) {
        imageStore(pos3d_img, p, vec4(0.0, 0.0, 0.0, 1.0));
        imageStore(vel3d_img, p, vec4(0.0, 0.0, 0.0, 1.0));
        return;
    }

    vec3 r_from = ray(from, S, focal);
    vec3 r_to = ray(to, S, focal);
    vec3 P_from = (model_mat * vec4(r_from * d_from, 1.0)).xyz;
    vec3 P_to = (model_mat * vec4(r_to * d_to, 1.0)).xyz;
    vec3 vel = P_to - P_from;

    // A zero velocity has no direction and is kept; the ray is the sensor-frame one.
    bool reject = vel != vec3(0.0) && abs(dot(normalize(vel), normalize(r_from))) > cam_dot_threshold;
    if (clip && (P_from.x > box_size.x * 0.5 || P_from.x < -box_size.x * 0.5 ||
                 P_from.y > box_size.y || P_from.y < 0.0 ||
                 P_from.z > box_size.z * 0.5 || P_from.z < -box_size.z * 0.5)) {
        reject = true;
    }
    if (reject) {
        vel = vec3(0.0);
        P_from = vec3(0.0);
    }

    imageStore(pos3d_img, p, vec4(P_from, 1.0));
    imageStore(vel3d_img, p, vec4(vel, 1.0));
}