#version 450
// A quad's corners from the vertex index alone, for draws without vertex streams.
layout(location = 0) out vec4 vertexColor;
void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1)) - 0.5;
  gl_Position = vec4(corner, 0.5, 1.0);
  vertexColor = vec4(0.0, 1.0, 0.0, 1.0);
}
