#version 450
#extension GL_GOOGLE_include_directive : require
// Deferred shading, light pass: the light on the albedo, added to target 3 (alpha untouched).
#include "path_light.glsl"
layout(set = 1, binding = 3) uniform sampler2D _GBufferTexture0;
layout(set = 1, binding = 4) uniform sampler2D _GBufferTexture2;
layout(location = 0) out vec4 color;
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec3 albedo = texelFetch(_GBufferTexture0, at, 0).rgb;
  vec3 n = normalize(texelFetch(_GBufferTexture2, at, 0).xyz * 2.0 - 1.0);
  color = vec4(albedo * LightAt(at, n), 0.0);
}
