#version 450
#extension GL_GOOGLE_include_directive : require
// The G-buffer pass: the albedo, no specular colour, the world normal mapped to 0..1, and the
// ambient light on the albedo with alpha 1 (drawn pixels told from the background).
#include "sample_lit_ambient.glsl"
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec3 v_Normal;
layout(location = 2) in vec2 v_TexCoord;
layout(location = 0) out vec4 albedoOut;
layout(location = 1) out vec4 specularOut;
layout(location = 2) out vec4 normalOut;
layout(location = 3) out vec4 lightOut;
void main() {
  vec3 n = normalize(v_Normal);
  vec3 albedo = texture(_MainTex, v_TexCoord).rgb;
  albedoOut = vec4(albedo, 1.0);
  specularOut = vec4(0.0);
  normalOut = vec4(n * 0.5 + 0.5, 1.0);
  lightOut = vec4(albedo * Ambient(n), 1.0);
}
