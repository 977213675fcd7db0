// The ground-cover programs' vertex stage, as their OpenGL programs have it: the cover block vertex
// (terrain-local position, normal, colour, the atlas UV set) placed where the including stage's
// DETAIL_PLACE puts it, with the fade towards the fade distance handed on. The values block is
// shared with the fragment stage (detail_values.glsl).
#include "detail_values.glsl"
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 2) in vec4 in_Color;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 0) out vec3 v_Normal;
layout(location = 1) out vec4 v_Color;
layout(location = 2) out vec2 v_TexCoord;
layout(location = 3) out float v_Fade;
// The wind moves a vertex by its colour's alpha (the tops sway, the feet stay).
vec3 Sway(vec3 p, float amount) {
  float phase = _DetailWind.x + p.x * 0.37 + p.z * 0.23;
  return p + vec3(sin(phase), 0.0, cos(phase * 0.8)) * amount * in_Color.a;
}
float Fade(vec3 p) {
  vec3 d = p - _DetailCamera.xyz;
  return clamp(1.0 - dot(d, d) * _DetailCamera.w, 0.0, 1.0);
}
void main() {
  vec3 place = DETAIL_PLACE;
  gl_Position = _DrawModelViewProjection * vec4(place, 1.0);
  v_Normal = mat3(_DrawWorld) * in_Normal;
  v_Color = in_Color;
  v_TexCoord = in_TexCoord0;
  v_Fade = Fade(in_Position);
}
