#version 450
// The GI debug view's preview: the texture, decoded by its alpha when asked, scaled by a positive
// range, taken to gamma space when asked; opaque.
layout(set = 0, binding = 1) uniform PreviewValues {
  vec4 _GiPreviewRange;
  float _GiPreviewDecode;
  float _GiPreviewGamma;
};
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() {
  vec4 texel = texture(_MainTex, v_TexCoord);
  vec3 rgb = _GiPreviewDecode > 0.5 ? texel.rgb * texel.a : texel.rgb;
  if (_GiPreviewRange.x > 0.0) rgb *= _GiPreviewRange.x;
  if (_GiPreviewGamma > 0.5) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / 2.2));
  color = vec4(rgb, 1.0);
}
