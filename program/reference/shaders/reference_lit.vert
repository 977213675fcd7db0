#version 450
// The plain-Vulkan reference's vertex stage: the cube's matrices and light in one uniform block.
layout(set = 0, binding = 0) uniform Values {
  mat4 clipFromObject;
  mat4 worldFromObject;
  vec4 towardsLight;
  vec4 lightColour;
  vec4 ambient;
};
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec3 worldNormal;
layout(location = 1) out vec2 texCoord;
void main() {
  gl_Position = clipFromObject * vec4(position, 1.0);
  worldNormal = mat3(worldFromObject) * normal;
  texCoord = uv;
}
