#version 450
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(location = 0) in vec3 in_Position;
layout(location = 2) in vec4 in_Color;
layout(location = 0) out vec4 v_Color;
void main() {
  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);
  v_Color = in_Color;
}
