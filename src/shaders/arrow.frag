 
#version 430 core
// Velocity arrows: the colour blended along the ribbon, alpha 1 (defined for blending).
in vec3 color;

layout(location = 0) out vec4 out_color;

void main()
{
    out_color = vec4(color, 1.0);
}