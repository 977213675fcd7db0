#version 450
layout(set = 0, binding = 1) uniform MaterialValues {
  vec4 _Color;
};
layout(location = 0) out vec4 color;
void main() { color = _Color; }
