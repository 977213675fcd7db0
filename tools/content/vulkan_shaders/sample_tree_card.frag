#version 450
// The sample trees' cards: a leaf green that darkens a little from view to view.
layout(location = 0) flat in vec4 v_View;
layout(location = 0) out vec4 color;
void main() { color = vec4(0.2, 0.5 - 0.2 * v_View.x, 0.15, 1.0); }
