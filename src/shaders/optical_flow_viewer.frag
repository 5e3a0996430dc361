 
#version 430 core
// Colour view of the flow: hue from the direction, saturation from the length (50
// pixels per frame is full saturation; longer flows over-saturate), value 1.
#define PI 3.141592265
#define TWO_PI (2.0 * PI)

in vec2 tex_coord;

uniform sampler2D tex;

layout(location = 0) out vec4 out_color;

vec3 hsv2rgb(vec3 c)
{
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}

void main()
{
    vec2 vel = texture(tex, tex_coord).xy;
    float norm = length(vel);
    // Zero flow has no direction: its hue plays no part at saturation 0 (white).
    vec3 dir = norm > 0.0 ? vec3(vel / norm, 0.0) : vec3(0.0);
    vec3 axis = vec3(1.0, 0.0, 0.0);
    float th = cross(dir, axis).z * acos(dot(dir, axis));
    vec3 hsv = vec3(th / TWO_PI, norm / 50.0, 1.0);
    out_color = vec4(hsv2rgb(hsv), 1.0);
}