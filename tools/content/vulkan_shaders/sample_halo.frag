#version 450
// The sample halo: the vertex colour, times its alpha, falling off from the quad's centre to its
// edge (alpha 0: the halo adds light only).
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() {
  float fall = clamp(1.0 - 2.0 * length(v_TexCoord - vec2(0.5)), 0.0, 1.0);
  color = vec4(v_Color.rgb * fall * v_Color.a, 0.0);
}
