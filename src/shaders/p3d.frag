 
#version 430 core
// Point cloud colour, brightened by "intensity". Alpha is written as 1: an output
// without it leaves alpha undefined, which alpha blending turns into nothing drawn.
in vec3 p3d_color;

uniform float intensity;

layout(location = 0) out vec4 out_color;

void main()
{
    out_color = vec4(intensity * p3d_color, 1.0);
}