// The lit ground-cover fragment stage: the atlas texel times the vertex colour, changed by the
// including stage's DETAIL_TEXEL_CHANGE, cut where the atlas is transparent or faded out, lit by the
// ambient and the main light.
#include "detail_values.glsl"
layout(set = 1, binding = 0) uniform sampler2D _DetailTexture;
layout(location = 0) in vec3 v_Normal;
layout(location = 1) in vec4 v_Color;
layout(location = 2) in vec2 v_TexCoord;
layout(location = 3) in float v_Fade;
layout(location = 0) out vec4 color;
#include "ambient_harmonics.glsl"
void main() {
  vec4 texel = texture(_DetailTexture, v_TexCoord) * vec4(v_Color.rgb, 1.0);
  DETAIL_TEXEL_CHANGE
  if (texel.a < 0.5 || v_Fade <= 0.0) discard;
  vec3 n = normalize(v_Normal);
  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, normalize(_MainLightPosition.xyz)));
  color = vec4(texel.rgb * light, 1.0);
}
