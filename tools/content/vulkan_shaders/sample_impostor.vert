#version 450
// The sample impostor's vertex stage, as its GLSL program has it: each card corner stands up from
// the instance position along the camera's flat right axis (the corner's x times the card width and
// width scale) and the world's vertical (the corner's y times the card height plus the bottom
// offset, times the height scale); the view nearest the camera's angle plus the instance's is
// handed on, the views covering one turn in equal steps.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(set = 0, binding = 1) uniform ImpostorValues {
  vec4 _ImpostorRight;
  vec4 _ImpostorCamera;
  vec4 _ImpostorViewCount;
  vec4 _ImpostorSize;
  vec4 _ImpostorViews[16];
};
layout(location = 0) in vec3 in_Position;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 4) in vec4 in_TexCoord1;
layout(location = 0) flat out vec4 v_View;
void main() {
  vec3 along = _ImpostorRight.xyz * (in_TexCoord0.x * _ImpostorSize.x * in_TexCoord1.x);
  vec3 up = vec3(0.0, (in_TexCoord0.y * _ImpostorSize.y + _ImpostorSize.z) * in_TexCoord1.y, 0.0);
  gl_Position = _DrawModelViewProjection * vec4(in_Position + along + up, 1.0);
  int count = max(int(_ImpostorViewCount.x), 1);
  int view = int(floor((_ImpostorCamera.w + in_TexCoord1.z) * _ImpostorViewCount.y + 0.5));
  view = ((view % count) + count) % count;
  v_View = _ImpostorViews[min(view, 15)];
}
