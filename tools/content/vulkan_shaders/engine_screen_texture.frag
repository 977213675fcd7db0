#version 450
// A texture drawn into a screen rectangle, tinted by the vertex colour.
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() { color = texture(_MainTex, v_TexCoord) * v_Color; }
