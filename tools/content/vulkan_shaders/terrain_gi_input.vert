#version 450
// The terrain's GI input pass (its OpenGL program's twin): the terrain's unit square (its first UV
// set) placed in the system's atlas by the base map's scale-offset; the values in set 0 at binding
// 1 are read by both stages.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(set = 0, binding = 1) uniform GiInputValues {
  vec4 _TerrainBaseMap_ScaleOffset;
  vec4 _GiInputPassRequest;
};
layout(location = 0) in vec3 in_Position;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 0) out vec2 v_TexCoord;
void main() {
  vec2 place = in_TexCoord0 * _TerrainBaseMap_ScaleOffset.xy + _TerrainBaseMap_ScaleOffset.zw;
  gl_Position = _DrawModelViewProjection * vec4(place, 0.0, 1.0);
  v_TexCoord = in_TexCoord0;
}
