// Our GLSL programs of the three cube-map pass shaders: each draws one face quad whose texture
// coordinate carries the cube direction through the quad's texel (positions in the unit square
// under the unit orthographic matrices). The down-sampler averages the four texels of the source
// level under a target texel, the copy reads one (possibly fractional) level, and the blend mixes
// two cube maps at the level drawn.
#pragma once

// The shared vertex stage: position through the draw matrix, the direction passed on.
#define CUBE_PASS_VERTEX_STAGE \
  "#version 330 core\n" \
  "#ifdef VERTEX\n" \
  "in vec3 in_Position;\n" \
  "in vec3 in_TexCoord0;\n" \
  "uniform mat4 _DrawModelViewProjection;\n" \
  "out vec3 v_Direction;\n" \
  "void main() {\n" \
  "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n" \
  "  v_Direction = in_TexCoord0;\n" \
  "}\n" \
  "#endif\n"

// The face's two in-plane axes: the ones that are not the direction's largest.
#define CUBE_PASS_FACE_AXES \
  "void FaceAxes(vec3 d, out vec3 u, out vec3 v) {\n" \
  "  vec3 a = abs(d);\n" \
  "  if (a.x >= a.y && a.x >= a.z) { u = vec3(0.0, 1.0, 0.0); v = vec3(0.0, 0.0, 1.0); }\n" \
  "  else if (a.y >= a.z) { u = vec3(1.0, 0.0, 0.0); v = vec3(0.0, 0.0, 1.0); }\n" \
  "  else { u = vec3(1.0, 0.0, 0.0); v = vec3(0.0, 1.0, 0.0); }\n" \
  "}\n"

// _CubeTexelSize is one target texel on the unit face; the face spans 2 in direction units, so the
// source texels' centres lie _CubeTexelSize x _CubeFilterParameter either side of the target's.
constexpr const char* kCubeDownsampleProgram =
    CUBE_PASS_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "uniform samplerCube _CubeSource;\n"
    "uniform float _CubeSourceLevel;\n"
    "uniform float _CubeTexelSize;\n"
    "uniform float _CubeFilterWeight;\n"
    "uniform float _CubeFilterParameter;\n"
    "in vec3 v_Direction;\n"
    "out vec4 color;\n"
    CUBE_PASS_FACE_AXES
    "void main() {\n"
    "  vec3 u, v;\n"
    "  FaceAxes(v_Direction, u, v);\n"
    "  float h = _CubeTexelSize * _CubeFilterParameter;\n"
    "  vec4 sum = textureLod(_CubeSource, v_Direction + h * (u + v), _CubeSourceLevel);\n"
    "  sum += textureLod(_CubeSource, v_Direction + h * (u - v), _CubeSourceLevel);\n"
    "  sum += textureLod(_CubeSource, v_Direction - h * (u - v), _CubeSourceLevel);\n"
    "  sum += textureLod(_CubeSource, v_Direction - h * (u + v), _CubeSourceLevel);\n"
    "  color = sum * (0.25 * _CubeFilterWeight);\n"
    "}\n"
    "#endif\n";

constexpr const char* kCubeCopyProgram =
    CUBE_PASS_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "uniform samplerCube _CubeSource;\n"
    "uniform float _CubeSourceLevel;\n"
    "in vec3 v_Direction;\n"
    "out vec4 color;\n"
    "void main() { color = textureLod(_CubeSource, v_Direction, _CubeSourceLevel); }\n"
    "#endif\n";

constexpr const char* kCubeBlendProgram =
    CUBE_PASS_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "uniform samplerCube _CubeBlendFirst;\n"
    "uniform samplerCube _CubeBlendSecond;\n"
    "uniform float _CubeBlendFactor;\n"
    "uniform float _CubeSourceLevel;\n"
    "in vec3 v_Direction;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  color = mix(textureLod(_CubeBlendFirst, v_Direction, _CubeSourceLevel),\n"
    "              textureLod(_CubeBlendSecond, v_Direction, _CubeSourceLevel), _CubeBlendFactor);\n"
    "}\n"
    "#endif\n";

#undef CUBE_PASS_FACE_AXES
#undef CUBE_PASS_VERTEX_STAGE
