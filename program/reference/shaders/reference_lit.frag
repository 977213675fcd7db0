#version 450
// The plain-Vulkan reference's fragment stage: the checker times the main and the ambient light.
layout(set = 0, binding = 0) uniform Values {
  mat4 clipFromObject;
  mat4 worldFromObject;
  vec4 towardsLight;
  vec4 lightColour;
  vec4 ambient;
};
layout(set = 0, binding = 1) uniform sampler2D checker;
layout(location = 0) in vec3 worldNormal;
layout(location = 1) in vec2 texCoord;
layout(location = 0) out vec4 colour;
void main() {
  vec3 n = normalize(worldNormal);
  vec3 light = ambient.rgb + lightColour.rgb * max(0.0, dot(n, towardsLight.xyz));
  colour = vec4(texture(checker, texCoord).rgb * light, 1.0);
}
