#version 450
// The terrain's GI input pass: the base map's colour into the albedo image, black into the
// emission image (a terrain does not glow).
layout(set = 0, binding = 1) uniform GiInputValues {
  vec4 _TerrainBaseMap_ScaleOffset;
  vec4 _GiInputPassRequest;
};
layout(set = 1, binding = 0) uniform sampler2D _TerrainBaseMap;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() {
  if (_GiInputPassRequest.y > 0.5) color = vec4(0.0, 0.0, 0.0, 1.0);
  else color = vec4(texture(_TerrainBaseMap, v_TexCoord).rgb, 1.0);
}
