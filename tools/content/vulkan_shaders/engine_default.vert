#version 450
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(location = 0) in vec3 in_Position;
void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0); }
