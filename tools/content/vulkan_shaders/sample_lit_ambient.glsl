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
#include "ambient_harmonics.glsl"
