#version 450
#extension GL_GOOGLE_include_directive : require
// The light pre-pass final pass: the light gathered at this pixel (2 to the minus light in the
// buffer) plus the ambient light, on the texture's colour.
#include "sample_lit_ambient.glsl"
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(set = 1, binding = 1) uniform sampler2D _LightBuffer;
layout(location = 0) in vec3 v_Normal;
layout(location = 2) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() {
  vec3 n = normalize(v_Normal);
  vec2 at = gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0));
  vec3 gathered = -log2(max(texture(_LightBuffer, at).rgb, vec3(1.0 / 4096.0)));
  color = vec4(texture(_MainTex, v_TexCoord).rgb * (Ambient(n) + gathered), 1.0);
}
