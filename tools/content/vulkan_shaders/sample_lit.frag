#version 450
// The sample lit program's fragment stage: the main light and the ambient light in set 0, the
// texture in set 1.
layout(set = 0, binding = 1) uniform LightValues {
  vec4 _MainLightPosition;
  vec4 _MainLightColor;
  vec4 _HarmonicAr;
  vec4 _HarmonicAg;
  vec4 _HarmonicAb;
  vec4 _HarmonicBr;
  vec4 _HarmonicBg;
  vec4 _HarmonicBb;
  vec4 _HarmonicC;
};
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec3 v_Normal;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
vec3 Ambient(vec3 n) {
  vec4 n1 = vec4(n, 1.0);
  vec4 n2 = n.xyzz * n.yzzx;
  vec3 linear = vec3(dot(_HarmonicAr, n1), dot(_HarmonicAg, n1), dot(_HarmonicAb, n1));
  vec3 quadratic = vec3(dot(_HarmonicBr, n2), dot(_HarmonicBg, n2), dot(_HarmonicBb, n2));
  return linear + quadratic + _HarmonicC.rgb * (n.x * n.x - n.y * n.y);
}
void main() {
  vec3 n = normalize(v_Normal);
  // A directional light's position is the direction towards it (w 0).
  vec3 towardsLight = normalize(_MainLightPosition.xyz);
  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, towardsLight));
  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);
}
