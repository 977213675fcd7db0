// The ambient light from the seven packed spherical-harmonics vectors, which the including stage
// declares in its values block.
vec3 Ambient(vec3 n) {
  vec4 n1 = vec4(n, 1.0);
  vec4 n2 = n.xyzz * n.yzzx;
  vec3 linear = vec3(dot(_HarmonicAr, n1), dot(_HarmonicAg, n1), dot(_HarmonicAb, n1));
  vec3 quadratic = vec3(dot(_HarmonicBr, n2), dot(_HarmonicBg, n2), dot(_HarmonicBb, n2));
  return linear + quadratic + _HarmonicC.rgb * (n.x * n.x - n.y * n.y);
}
