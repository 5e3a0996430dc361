 
#version 430 core
// Point cloud: each vertex is a texel centre; it takes its place from the position
// image and its colour from the input image at that texel.
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 texCoord;

uniform mat4 modelViewProjectionMatrix;
uniform sampler2D tex;
uniform sampler2D pos3d_tex;

out vec3 p3d_color;

void main()
{
    vec2 tex_size = vec2(textureSize(tex, 0));
    vec2 uv = position.xy / tex_size;
    p3d_color = texture(tex, uv).rgb;
    vec3 p3d = texture(pos3d_tex, uv).xyz;
    gl_Position = modelViewProjectionMatrix * vec4(p3d, 1.0);
}