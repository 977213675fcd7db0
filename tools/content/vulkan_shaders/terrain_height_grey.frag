#version 450
// The terrain's height-grey pass: the local height over the height range as grey, unlit.
layout(set = 0, binding = 1) uniform HeightValues {
  float _TerrainHeightRange;
};
layout(location = 3) in float v_Height;
layout(location = 0) out vec4 color;
void main() {
  float grey = clamp(v_Height / max(_TerrainHeightRange, 1e-6), 0.0, 1.0);
  color = vec4(grey, grey, grey, 1.0);
}
