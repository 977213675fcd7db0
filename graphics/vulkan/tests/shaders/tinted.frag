#version 450
// The texture's centre times the tint.
layout(set = 1, binding = 0) uniform sampler2D image;
layout(location = 0) in vec4 vertexColor;
layout(location = 0) out vec4 fragmentColor;
void main() { fragmentColor = texture(image, vec2(0.5)) * vertexColor; }
