#version 450
// Reflections, probe pass: the probe's reflection along the normal, weighted by the specular colour.
layout(set = 1, binding = 0) uniform sampler2D _GBufferTexture1;
layout(set = 1, binding = 1) uniform sampler2D _GBufferTexture2;
layout(set = 1, binding = 2) uniform samplerCube _ProbeCube;
layout(location = 0) out vec4 color;
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec3 specular = texelFetch(_GBufferTexture1, at, 0).rgb;
  vec3 n = normalize(texelFetch(_GBufferTexture2, at, 0).xyz * 2.0 - 1.0);
  color = vec4(specular * texture(_ProbeCube, n).rgb, 0.0);
}
