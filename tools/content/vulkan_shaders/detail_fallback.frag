#version 450
// The ground-cover fallback: the vertex colour, unlit, cut where faded out.
layout(location = 1) in vec4 v_Color;
layout(location = 3) in float v_Fade;
layout(location = 0) out vec4 color;
void main() {
  if (v_Fade <= 0.0) discard;
  color = vec4(v_Color.rgb, 1.0);
}
