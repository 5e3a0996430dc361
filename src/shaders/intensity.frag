 
#version 430 core
// Preview of an input image, brightened by "intensity".
in vec2 coord;

uniform sampler2D tex;
uniform float intensity;

layout(location = 0) out vec4 out_color;

void main()
{
    out_color = vec4(intensity * texture(tex, coord).rgb, 1.0);
}