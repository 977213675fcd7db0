#version 450
// The albedo image takes the texture's colour, the emission image (the request's y) the material's
// emission colour.
layout(set = 0, binding = 1) uniform GiInputValues {
  vec4 _DynamicLightmapScaleOffset;
  vec4 _EmissionColor;
  vec4 _GiInputPassRequest;
};
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() {
  if (_GiInputPassRequest.y > 0.5) color = vec4(_EmissionColor.rgb, 1.0);
  else color = vec4(texture(_MainTex, v_TexCoord).rgb, 1.0);
}
