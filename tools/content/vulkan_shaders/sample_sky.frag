#version 450
// The sample sky: one colour on every face.
layout(location = 0) out vec4 color;
void main() { color = vec4(0.85, 0.55, 0.25, 1.0); }
