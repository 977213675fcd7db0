#version 450
#extension GL_GOOGLE_include_directive : require
// The terrain's base-map pass (its OpenGL program's twin): the base map lit, its highlight as
// strong as the grey surface map and as sharp as the base map's alpha.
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
};
layout(set = 1, binding = 0) uniform sampler2D _TerrainBaseMap;
layout(set = 1, binding = 1) uniform sampler2D _TerrainSurfaceGrey;
#include "terrain_lighting.glsl"
void main() {
  vec4 base = texture(_TerrainBaseMap, v_TexCoord);
  vec3 n = normalize(v_Normal);
  color = vec4(base.rgb * Light(n) + Highlight(n, texture(_TerrainSurfaceGrey, v_TexCoord).rgb, base.a), 1.0);
}
