// The light at a pixel of normal n, as the OpenGL light passes have it: a directional light (kind
// 0) is its Lambert term; a point (kind 1) or spot light (kind 2) lights the world point the depth
// texture holds there, with the falloff ramp at the squared distance in the light's space and, for
// a spot, its cone's texture at the projected point. _DeferredScreenToWorld takes window positions
// of the viewport, rows counted from its bottom; the pixel's own comes from its clip position
// (v_Clip), which holds whichever way the device turns its rows. The viewport covers the
// camera-sized depth texture.
layout(set = 0, binding = 1) uniform DeferredLightValues {
  vec4 _DeferredLightColor;
  vec4 _DeferredLightDir;
  vec4 _DeferredLightPos;
  float _DeferredLightKind;
  mat4 _DeferredScreenToWorld;
  mat4 _LightMatrix;
};
layout(set = 1, binding = 0) uniform sampler2D _CameraDepthTexture;
layout(set = 1, binding = 1) uniform sampler2D _DeferredFalloff;
layout(set = 1, binding = 2) uniform sampler2D _DeferredSpotTexture;
layout(location = 0) in vec4 v_Clip;
vec3 LightAt(ivec2 at, vec3 n) {
  if (_DeferredLightKind < 0.5) {
    return _DeferredLightColor.rgb * max(0.0, dot(n, -normalize(_DeferredLightDir.xyz)));
  }
  float depth = texelFetch(_CameraDepthTexture, at, 0).r;
  vec2 window = (v_Clip.xy / v_Clip.w * 0.5 + 0.5) * vec2(textureSize(_CameraDepthTexture, 0));
  vec4 world = _DeferredScreenToWorld * vec4(window, depth, 1.0);
  vec3 p = world.xyz / world.w;
  vec4 l = _LightMatrix * vec4(p, 1.0);
  vec4 ramp = texture(_DeferredFalloff, vec2(dot(l.xyz, l.xyz), 0.5));
  float attenuation = min(ramp.r, ramp.a);
  if (_DeferredLightKind > 1.5) {
    vec2 uv = l.xy / l.w + 0.5;
    attenuation *= float(l.z > 0.0) * texture(_DeferredSpotTexture, uv).a;
  }
  vec3 towards = normalize(_DeferredLightPos.xyz - p);
  return _DeferredLightColor.rgb * (max(0.0, dot(n, towards)) * attenuation);
}
