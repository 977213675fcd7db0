// The terrain programs' light, as their OpenGL programs have it: the ambient light from the packed
// spherical-harmonics vectors plus the main light's Lambert term, and the main light's highlight
// (Blinn's half vector) of a tint and a sharpness from 0 to 1. The including stage declares the
// values block (the main light, the harmonics and _ViewPosition) before it.
layout(location = 0) in vec3 v_Normal;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 2) in vec3 v_World;
layout(location = 0) out vec4 color;
#include "ambient_harmonics.glsl"
vec3 Light(vec3 n) {
  return Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, normalize(_MainLightPosition.xyz)));
}
vec3 Highlight(vec3 n, vec3 tint, float sharpness) {
  vec3 l = normalize(_MainLightPosition.xyz);
  vec3 h = normalize(l + normalize(_ViewPosition.xyz - v_World));
  float facing = step(0.0, dot(n, l));
  return _MainLightColor.rgb * tint * facing * pow(max(0.0, dot(n, h)), 2.0 + 126.0 * sharpness);
}
