#version 450
// The terrain programs' vertex stage: the patch vertex (local position, normal, the first UV set
// running 0 to 1 over the terrain) and the per-draw matrices in set 0; the local height goes on for
// the height-grey pass.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
  mat4 _DrawWorld;
};
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 0) out vec3 v_Normal;
layout(location = 1) out vec2 v_TexCoord;
layout(location = 2) out vec3 v_World;
layout(location = 3) out float v_Height;
void main() {
  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);
  v_Normal = mat3(_DrawWorld) * in_Normal;
  v_TexCoord = in_TexCoord0;
  v_World = (_DrawWorld * vec4(in_Position, 1.0)).xyz;
  v_Height = in_Position.y;
}
