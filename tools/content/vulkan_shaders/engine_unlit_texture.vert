#version 450
// The vertex stage of the unlit textured program: position and texture set 0 in, through the
// draw's model-view-projection matrix.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(location = 0) in vec3 in_Position;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 0) out vec2 v_TexCoord;
void main() {
  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);
  v_TexCoord = in_TexCoord0;
}
