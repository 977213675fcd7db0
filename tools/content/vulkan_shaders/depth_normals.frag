#version 450
// The depth-normals texture from the G-buffer: the world normal (0..1) and the scene depth.
layout(set = 1, binding = 0) uniform sampler2D _GBufferTexture2;
layout(set = 1, binding = 1) uniform sampler2D _CameraDepthTexture;
layout(location = 0) out vec4 color;
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  color = vec4(texelFetch(_GBufferTexture2, at, 0).xyz, texelFetch(_CameraDepthTexture, at, 0).r);
}
