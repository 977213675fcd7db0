#version 450
// The built-in image effect: one minus the source's colour, opaque.
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() { color = vec4(vec3(1.0) - texture(_MainTex, v_TexCoord).rgb, 1.0); }
