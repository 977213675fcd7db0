#version 450
// The atlas texel times the vertex colour, cut where the atlas is transparent.
layout(set = 1, binding = 0) uniform sampler2D _TreeAtlas;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() {
  vec4 texel = texture(_TreeAtlas, v_TexCoord) * v_Color;
  if (texel.a < 0.5) discard;
  color = texel;
}
