#version 450
#extension GL_GOOGLE_include_directive : require
// The GI scene's cube B: the main and ambient light plus its cube map's light (shared-exponent
// texels, point sampled along the object-space normal), times the texture.
#include "sample_lit_ambient.glsl"
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(set = 1, binding = 1) uniform samplerCube _GiCubeMap;
layout(location = 0) in vec3 v_Normal;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 2) in vec2 v_LightmapCoord;
layout(location = 3) in vec3 v_ObjectNormal;
layout(location = 0) out vec4 color;
vec3 DecodeRgb9E5(vec4 texel) {
  uvec4 b = uvec4(texel * 255.0 + 0.5);
  uint word = b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);
  vec3 mantissa = vec3(float(word & 511u), float((word >> 9) & 511u), float((word >> 18) & 511u));
  return mantissa * exp2(float(int(word >> 27) - 24));
}
void main() {
  vec3 n = normalize(v_Normal);
  vec3 towardsLight = normalize(_MainLightPosition.xyz);
  vec3 gi = DecodeRgb9E5(textureLod(_GiCubeMap, normalize(v_ObjectNormal), 0.0));
  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, towardsLight)) + gi;
  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);
}
