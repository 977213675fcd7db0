#version 450
// The cube blend: two cube maps mixed by the factor at the level drawn.
layout(set = 0, binding = 1) uniform CubeValues {
  float _CubeBlendFactor;
  float _CubeSourceLevel;
};
layout(set = 1, binding = 0) uniform samplerCube _CubeBlendFirst;
layout(set = 1, binding = 1) uniform samplerCube _CubeBlendSecond;
layout(location = 0) in vec3 v_Direction;
layout(location = 0) out vec4 color;
void main() {
  color = mix(textureLod(_CubeBlendFirst, v_Direction, _CubeSourceLevel),
              textureLod(_CubeBlendSecond, v_Direction, _CubeSourceLevel), _CubeBlendFactor);
}
