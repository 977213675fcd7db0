#version 450
// The sample trees' boxes: the texture, shaded by a fixed light from above (sample_lit.vert's
// outputs in).
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec3 v_Normal;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() {
  float light = 0.55 + 0.45 * max(0.0, dot(normalize(v_Normal), normalize(vec3(0.3, 1.0, 0.2))));
  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);
}
