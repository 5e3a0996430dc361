 
#version 430 core
// Velocity arrows: the texel centre goes on untransformed to the geometry stage.
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 texCoord;

out vec2 tex_coord;

void main()
{
    gl_Position = vec4(position, 1.0);
    tex_coord = texCoord;
}