#version 450
// Deferred shading, final pass: the lit target 3 over the camera's background, by its alpha.
layout(set = 1, binding = 0) uniform sampler2D _LightBuffer;
layout(location = 0) out vec4 color;
void main() { color = texture(_LightBuffer, gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0))); }
