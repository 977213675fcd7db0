#version 450
#extension GL_GOOGLE_include_directive : require
// The terrain's splat pass (its OpenGL program's twin): four layers weighted by the control
// texture, each bending the normal by its normal map (a layer without one samples the default
// texture, which decodes to no unit vector, and keeps the surface normal) and adding its
// highlight. Values in set 0 at binding 1, the textures in set 1.
layout(set = 0, binding = 1) uniform TerrainValues {
  vec4 _MainLightPosition;
  vec4 _MainLightColor;
  vec4 _HarmonicAr;
  vec4 _HarmonicAg;
  vec4 _HarmonicAb;
  vec4 _HarmonicBr;
  vec4 _HarmonicBg;
  vec4 _HarmonicBb;
  vec4 _HarmonicC;
  vec4 _ViewPosition;
  vec4 _TerrainSplat0_ScaleOffset;
  vec4 _TerrainSplat1_ScaleOffset;
  vec4 _TerrainSplat2_ScaleOffset;
  vec4 _TerrainSplat3_ScaleOffset;
  vec4 _TerrainLayerColor0;
  vec4 _TerrainLayerColor1;
  vec4 _TerrainLayerColor2;
  vec4 _TerrainLayerColor3;
  float _TerrainLayerW0;
  float _TerrainLayerW1;
  float _TerrainLayerW2;
  float _TerrainLayerW3;
  float _TerrainLayerScalar0;
  float _TerrainLayerScalar1;
  float _TerrainLayerScalar2;
  float _TerrainLayerScalar3;
};
layout(set = 1, binding = 0) uniform sampler2D _TerrainControl;
layout(set = 1, binding = 1) uniform sampler2D _TerrainSplat0;
layout(set = 1, binding = 2) uniform sampler2D _TerrainSplat1;
layout(set = 1, binding = 3) uniform sampler2D _TerrainSplat2;
layout(set = 1, binding = 4) uniform sampler2D _TerrainSplat3;
layout(set = 1, binding = 5) uniform sampler2D _TerrainNormal0;
layout(set = 1, binding = 6) uniform sampler2D _TerrainNormal1;
layout(set = 1, binding = 7) uniform sampler2D _TerrainNormal2;
layout(set = 1, binding = 8) uniform sampler2D _TerrainNormal3;
#include "terrain_lighting.glsl"
struct Surface {
  vec3 albedo;
  vec3 bend;
  vec3 tint;
  float sharpness;
};
void AddLayer(float weight, vec4 texel, vec3 bend, vec4 layerColor, float strength, float scalar,
              inout Surface s) {
  if (abs(length(bend) - 1.0) > 0.2) bend = vec3(0.0, 0.0, 1.0);
  s.albedo += weight * texel.rgb;
  s.bend += weight * bend;
  s.tint += weight * strength * layerColor.rgb;
  s.sharpness += weight * scalar * texel.a;
}
vec2 Tiled(vec4 scaleOffset) { return v_TexCoord * scaleOffset.xy + scaleOffset.zw; }
void main() {
  vec4 w = texture(_TerrainControl, v_TexCoord);
  Surface s = Surface(vec3(0.0), vec3(0.0), vec3(0.0), 0.0);
  vec2 uv = Tiled(_TerrainSplat0_ScaleOffset);
  AddLayer(w.r, texture(_TerrainSplat0, uv), texture(_TerrainNormal0, uv).xyz * 2.0 - 1.0, _TerrainLayerColor0,
           _TerrainLayerW0, _TerrainLayerScalar0, s);
  uv = Tiled(_TerrainSplat1_ScaleOffset);
  AddLayer(w.g, texture(_TerrainSplat1, uv), texture(_TerrainNormal1, uv).xyz * 2.0 - 1.0, _TerrainLayerColor1,
           _TerrainLayerW1, _TerrainLayerScalar1, s);
  uv = Tiled(_TerrainSplat2_ScaleOffset);
  AddLayer(w.b, texture(_TerrainSplat2, uv), texture(_TerrainNormal2, uv).xyz * 2.0 - 1.0, _TerrainLayerColor2,
           _TerrainLayerW2, _TerrainLayerScalar2, s);
  uv = Tiled(_TerrainSplat3_ScaleOffset);
  AddLayer(w.a, texture(_TerrainSplat3, uv), texture(_TerrainNormal3, uv).xyz * 2.0 - 1.0, _TerrainLayerColor3,
           _TerrainLayerW3, _TerrainLayerScalar3, s);
  vec3 n0 = normalize(v_Normal);
  vec3 t = normalize(vec3(1.0, 0.0, 0.0) - n0 * n0.x);
  vec3 b = cross(t, n0);
  vec3 n = dot(s.bend, s.bend) > 1e-8 ? normalize(mat3(t, b, n0) * s.bend) : n0;
  color = vec4(s.albedo * Light(n) + Highlight(n, s.tint, clamp(s.sharpness, 0.0, 1.0)), 1.0);
}
