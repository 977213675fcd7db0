#version 450
// Reflections, composite pass: the gathered reflections added to target 3.
layout(set = 1, binding = 0) uniform sampler2D _DeferredReflections;
layout(location = 0) out vec4 color;
void main() { color = vec4(texelFetch(_DeferredReflections, ivec2(gl_FragCoord.xy), 0).rgb, 0.0); }
