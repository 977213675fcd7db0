#version 450
// Green for a texture 4 texels wide, blue for one 2 wide: which texture the draw's set holds, without
// sampling it.
layout(set = 0, binding = 0) uniform sampler2D image;
layout(location = 0) in vec4 vertexColor;
layout(location = 0) out vec4 fragmentColor;
void main() {
  const int width = textureSize(image, 0).x;
  fragmentColor = vec4(0.0, width == 4 ? 1.0 : 0.0, width == 2 ? 1.0 : 0.0, 1.0) * vertexColor;
}
