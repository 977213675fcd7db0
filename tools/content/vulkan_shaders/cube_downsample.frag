#version 450
// The cube down-sampler: the four source texels under a target texel, averaged and weighted. The
// face spans 2 in direction units, so the source texels' centres lie the texel size times the filter
// parameter either side of the target's, along the face's two in-plane axes.
layout(set = 0, binding = 1) uniform CubeValues {
  float _CubeSourceLevel;
  float _CubeTexelSize;
  float _CubeFilterWeight;
  float _CubeFilterParameter;
};
layout(set = 1, binding = 0) uniform samplerCube _CubeSource;
layout(location = 0) in vec3 v_Direction;
layout(location = 0) out vec4 color;
void FaceAxes(vec3 d, out vec3 u, out vec3 v) {
  vec3 a = abs(d);
  if (a.x >= a.y && a.x >= a.z) { u = vec3(0.0, 1.0, 0.0); v = vec3(0.0, 0.0, 1.0); }
  else if (a.y >= a.z) { u = vec3(1.0, 0.0, 0.0); v = vec3(0.0, 0.0, 1.0); }
  else { u = vec3(1.0, 0.0, 0.0); v = vec3(0.0, 1.0, 0.0); }
}
void main() {
  vec3 u, v;
  FaceAxes(v_Direction, u, v);
  float h = _CubeTexelSize * _CubeFilterParameter;
  vec4 sum = textureLod(_CubeSource, v_Direction + h * (u + v), _CubeSourceLevel);
  sum += textureLod(_CubeSource, v_Direction + h * (u - v), _CubeSourceLevel);
  sum += textureLod(_CubeSource, v_Direction - h * (u - v), _CubeSourceLevel);
  sum += textureLod(_CubeSource, v_Direction - h * (u + v), _CubeSourceLevel);
  color = sum * (0.25 * _CubeFilterWeight);
}
