#version 450
// A rectangle's corners from the vertex index and the rectangle in its constant buffer (two corners
// in clip space), with the buffer's tint for the fragment stage.
layout(set = 0, binding = 0) uniform Placement {
  vec4 corners;
  vec4 tint;
};
layout(location = 0) out vec4 vertexColor;
void main() {
  vec2 t = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  gl_Position = vec4(mix(corners.xy, corners.zw, t), 0.5, 1.0);
  vertexColor = tint;
}
