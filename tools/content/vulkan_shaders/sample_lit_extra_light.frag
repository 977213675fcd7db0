#version 450
// The extra-light pass (one per further pixel light, added to the main-light pass's colour): the
// texture's colour times the light's Lambert term and attenuation. _MainLightPosition is the
// light's position (w 1) or direction (w 0); _LightMatrix takes a world point into the light's
// space (a point light's last row is (0, 0, 0, 1), a spot's its projection's); the falloff ramp
// (red of a 16-bit ramp, alpha of an 8-bit one: the smaller) attenuates at the squared distance
// there, and a spot takes its cone's texture at the projected point.
layout(set = 0, binding = 1) uniform ExtraLightValues {
  vec4 _MainLightPosition;
  vec4 _MainLightColor;
  mat4 _LightMatrix;
};
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(set = 1, binding = 1) uniform sampler2D _LightTexture;
layout(set = 1, binding = 2) uniform sampler2D _LightTextureB;
layout(location = 0) in vec3 v_Normal;
layout(location = 1) in vec3 v_World;
layout(location = 2) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() {
  vec3 n = normalize(v_Normal);
  vec3 towards = normalize(_MainLightPosition.xyz);
  float attenuation = 1.0;
  if (_MainLightPosition.w > 0.5) {
    towards = normalize(_MainLightPosition.xyz - v_World);
    vec4 l = _LightMatrix * vec4(v_World, 1.0);
    float squared = dot(l.xyz, l.xyz);
    vec4 lastRow = vec4(_LightMatrix[0][3], _LightMatrix[1][3], _LightMatrix[2][3], _LightMatrix[3][3]);
    if (lastRow != vec4(0.0, 0.0, 0.0, 1.0)) {
      vec2 uv = l.xy / l.w + 0.5;
      vec4 ramp = texture(_LightTextureB, vec2(squared, 0.5));
      attenuation = float(l.z > 0.0) * texture(_LightTexture, uv).a * min(ramp.r, ramp.a);
    } else {
      vec4 ramp = texture(_LightTexture, vec2(squared, 0.5));
      attenuation = min(ramp.r, ramp.a);
    }
  }
  vec3 light = _MainLightColor.rgb * (max(0.0, dot(n, towards)) * attenuation);
  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);
}
