#version 450
#extension GL_GOOGLE_include_directive : require
// Light pre-pass lighting of a camera without HDR (its light buffer cleared white): each light
// multiplies 2 to the minus its light in.
#include "path_light.glsl"
layout(set = 1, binding = 3) uniform sampler2D _CameraNormalsTexture;
layout(location = 0) out vec4 color;
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec3 n = normalize(texelFetch(_CameraNormalsTexture, at, 0).xyz * 2.0 - 1.0);
  color = vec4(exp2(-LightAt(at, n)), 1.0);
}
