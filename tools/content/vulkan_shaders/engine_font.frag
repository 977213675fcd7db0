#version 450
// Glyph quads: the atlas's alpha times the vertex colour.
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() { color = vec4(v_Color.rgb, v_Color.a * texture(_MainTex, v_TexCoord).a); }
