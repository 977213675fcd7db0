#version 450
// The light-volume stencil mark: its pass writes no colour, only the volume's depth test counts.
layout(location = 0) out vec4 color;
void main() { color = vec4(0.0); }
