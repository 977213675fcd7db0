#version 450
// The vertex stage of the GI scene's cube B: sample_lit_gi.vert's outputs, and the object-space
// normal along which the fragment stage looks its cube map up.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
  mat4 _DrawWorld;
};
layout(set = 0, binding = 2) uniform LightmapValues {
  vec4 _DynamicLightmapScaleOffset;
};
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 4) in vec2 in_TexCoord1;
layout(location = 0) out vec3 v_Normal;
layout(location = 1) out vec2 v_TexCoord;
layout(location = 2) out vec2 v_LightmapCoord;
layout(location = 3) out vec3 v_ObjectNormal;
void main() {
  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);
  v_Normal = mat3(_DrawWorld) * in_Normal;
  v_TexCoord = in_TexCoord0;
  v_LightmapCoord = in_TexCoord1 * _DynamicLightmapScaleOffset.xy + _DynamicLightmapScaleOffset.zw;
  v_ObjectNormal = in_Normal;
}
