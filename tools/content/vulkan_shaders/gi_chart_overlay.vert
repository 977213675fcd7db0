#version 450
// The GI debug view's chart overlay: each vertex placed at its second UV set through the overlay's
// scale-offset (the fragment stage is the default program's, in _Color).
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(set = 0, binding = 2) uniform OverlayValues {
  vec4 _DynamicLightmapScaleOffset;
};
layout(location = 0) in vec3 in_Position;
layout(location = 4) in vec2 in_TexCoord1;
void main() {
  vec2 place = in_TexCoord1 * _DynamicLightmapScaleOffset.xy + _DynamicLightmapScaleOffset.zw;
  gl_Position = _DrawModelViewProjection * vec4(place, 0.0, 1.0);
}
