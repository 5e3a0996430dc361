 
#version 430 core
// Point cloud colour, brightened by "intensity".
in vec3 p3d_color;

uniform float intensity;

layout(location = 0) out vec3 out_color;

void main()
{
    out_color = intensity * p3d_color;
}