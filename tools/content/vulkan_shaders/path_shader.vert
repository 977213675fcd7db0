#version 450
// The deferred paths' volumes and full-screen quads: positions through the draw matrix, the clip
// position passed on, so that a light pass finds its pixel's window position whichever way the
// device turns its rows.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(location = 0) in vec3 in_Position;
layout(location = 0) out vec4 v_Clip;
void main() {
  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);
  v_Clip = gl_Position;
}
