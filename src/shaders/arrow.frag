 
#version 430 core
// Velocity arrows: the colour blended along the ribbon.
in vec3 color;

layout(location = 0) out vec3 out_color;

void main()
{
    out_color = color;
}