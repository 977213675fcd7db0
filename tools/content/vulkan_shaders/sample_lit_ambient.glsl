// The ambient light from the seven packed spherical-harmonics vectors, in the main-light pass's
// light buffer (set 0).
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
vec3 Ambient(vec3 n) {
  vec4 n1 = vec4(n, 1.0);
  vec4 n2 = n.xyzz * n.yzzx;
  vec3 linear = vec3(dot(_HarmonicAr, n1), dot(_HarmonicAg, n1), dot(_HarmonicAb, n1));
  vec3 quadratic = vec3(dot(_HarmonicBr, n2), dot(_HarmonicBg, n2), dot(_HarmonicBb, n2));
  return linear + quadratic + _HarmonicC.rgb * (n.x * n.x - n.y * n.y);
}
