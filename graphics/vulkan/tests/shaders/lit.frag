#version 450
layout(set = 2, binding = 0) uniform LightValues {
  vec4 lightDirection;
  vec4 lightColor;
  vec4 ambient;
  float weights[3];
};
layout(set = 1, binding = 0) uniform sampler2D albedo;
layout(location = 0) in vec3 worldNormal;
layout(location = 1) in vec2 texcoord;
layout(location = 0) out vec4 color;
void main() {
  vec4 base = texture(albedo, texcoord);
  float lit = max(dot(normalize(worldNormal), -lightDirection.xyz), 0.0);
  float w = weights[0] + weights[1] * 0.5 + weights[2] * 0.25;
  color = vec4(base.rgb * (ambient.rgb + lightColor.rgb * lit) * w, base.a);
}
