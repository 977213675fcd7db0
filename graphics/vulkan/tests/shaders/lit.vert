#version 450
layout(set = 0, binding = 0) uniform ObjectValues {
  mat4 objectToClip;
  mat4 objectToWorld;
};
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec3 worldNormal;
layout(location = 1) out vec2 texcoord;
void main() {
  gl_Position = objectToClip * vec4(position, 1.0);
  worldNormal = normalize(mat3(objectToWorld) * normal);
  texcoord = uv;
}
