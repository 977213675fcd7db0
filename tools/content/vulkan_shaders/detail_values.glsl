// The values every ground-cover program reads: the per-draw matrices in set 0 binding 0, and at
// binding 1 (both stages) the main and ambient light, then the renderer's values: the camera in
// terrain space with the reciprocal of the squared fade distance, the wind (phase, grass sway, mesh
// sway, squared fade distance), the motion tint and the billboards' right and up axes.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
  mat4 _DrawWorld;
};
layout(set = 0, binding = 1) uniform DetailValues {
  vec4 _MainLightPosition;
  vec4 _MainLightColor;
  vec4 _HarmonicAr;
  vec4 _HarmonicAg;
  vec4 _HarmonicAb;
  vec4 _HarmonicBr;
  vec4 _HarmonicBg;
  vec4 _HarmonicBb;
  vec4 _HarmonicC;
  vec4 _DetailCamera;
  vec4 _DetailWind;
  vec4 _DetailTint;
  vec4 _DetailRight;
  vec4 _DetailUp;
};
