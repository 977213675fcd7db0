#version 450
// The cube-map passes' vertex stage: the face quad through the draw matrix, the cube direction (the
// first UV set, three values) handed on.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(location = 0) in vec3 in_Position;
layout(location = 3) in vec3 in_TexCoord0;
layout(location = 0) out vec3 v_Direction;
void main() {
  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);
  v_Direction = in_TexCoord0;
}
