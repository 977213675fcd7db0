#version 450
// The texture as it is.
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() { color = texture(_MainTex, v_TexCoord); }
