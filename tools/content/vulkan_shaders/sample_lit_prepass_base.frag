#version 450
// The light pre-pass base pass: the world normal mapped to 0..1 into the normals buffer.
layout(location = 0) in vec3 v_Normal;
layout(location = 0) out vec4 color;
void main() { color = vec4(normalize(v_Normal) * 0.5 + 0.5, 1.0); }
