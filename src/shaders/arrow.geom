 
#version 430 core
// Velocity arrows: one flat ribbon, 5 mm wide in view space, from a point's position
// (red) to its position plus velocity (green). Points without a position give nothing.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

in vec2 tex_coord[];

uniform mat4 modelViewMatrix;
uniform mat4 projectionMatrix;
uniform sampler2D pos3d_tex;
uniform sampler2D vel3d_tex;

out vec3 color;

// The side vector of the ribbon, in the view plane; zero when it has no direction, so
// that the ribbon has no width and draws nothing.
vec4 side(vec3 dir, vec3 up, float halfWidth)
{
    vec3 right = cross(dir, up);
    right.z = 0.0;
    float len = length(right);
    return len > 0.0 ? vec4(right / len * halfWidth, 0.0) : vec4(0.0);
}

void main()
{
    vec2 from = gl_in[0].gl_Position.xy;
    vec2 tex_size = vec2(textureSize(pos3d_tex, 0));
    vec2 uv = from / tex_size;

    vec3 f_p3d = texture(pos3d_tex, uv).xyz;
    vec3 vec3d = texture(vel3d_tex, uv).xyz;
    vec3 t_p3d = f_p3d + vec3d;

    if (length(f_p3d) == 0.0) {
        return;
    }

    vec4 f_pt = modelViewMatrix * vec4(f_p3d, 1.0);
    vec4 t_pt = modelViewMatrix * vec4(t_p3d, 1.0);

    vec3 dir = (t_pt - f_pt).xyz;
    vec3 f_up = -f_pt.xyz;
    vec3 t_up = -t_pt.xyz;

    float thick = 0.005;
    vec4 f_right = side(dir, f_up, thick * 0.5);
    vec4 t_right = side(dir, t_up, thick * 0.5);

    color = vec3(1.0, 0.0, 0.0);
    gl_Position = projectionMatrix * (f_pt + f_right);
    EmitVertex();
    color = vec3(1.0, 0.0, 0.0);
    gl_Position = projectionMatrix * (f_pt - f_right);
    EmitVertex();
    color = vec3(0.0, 1.0, 0.0);
    gl_Position = projectionMatrix * (t_pt + t_right);
    EmitVertex();
    color = vec3(0.0, 1.0, 0.0);
    gl_Position = projectionMatrix * (t_pt - t_right);
    EmitVertex();
    EndPrimitive();
}