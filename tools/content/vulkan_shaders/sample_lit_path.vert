#version 450
// The sample lit shader's passes of the deferred paths and its extra-light pass: the per-draw
// matrices in set 0; normals, the world position and the first UV set through, in world space.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
  mat4 _DrawWorld;
};
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 0) out vec3 v_Normal;
layout(location = 1) out vec3 v_World;
layout(location = 2) out vec2 v_TexCoord;
void main() {
  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);
  v_Normal = mat3(_DrawWorld) * in_Normal;
  v_World = (_DrawWorld * vec4(in_Position, 1.0)).xyz;
  v_TexCoord = in_TexCoord0;
}
