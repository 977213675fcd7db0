#version 450
// The sample lit shader's GI input pass: the second UV set placed by the renderer's scale-offset in
// the unit square the input rendering projects.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(set = 0, binding = 1) uniform GiInputValues {
  vec4 _DynamicLightmapScaleOffset;
  vec4 _EmissionColor;
  vec4 _GiInputPassRequest;
};
layout(location = 0) in vec3 in_Position;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 4) in vec2 in_TexCoord1;
layout(location = 0) out vec2 v_TexCoord;
void main() {
  vec2 place = in_TexCoord1 * _DynamicLightmapScaleOffset.xy + _DynamicLightmapScaleOffset.zw;
  gl_Position = _DrawModelViewProjection * vec4(place, 0.0, 1.0);
  v_TexCoord = in_TexCoord0;
}
