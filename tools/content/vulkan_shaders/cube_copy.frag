#version 450
// The cube copy: one (possibly fractional) level of the source.
layout(set = 0, binding = 1) uniform CubeValues {
  float _CubeSourceLevel;
};
layout(set = 1, binding = 0) uniform samplerCube _CubeSource;
layout(location = 0) in vec3 v_Direction;
layout(location = 0) out vec4 color;
void main() { color = textureLod(_CubeSource, v_Direction, _CubeSourceLevel); }
