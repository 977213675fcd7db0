// The GLSL of the built-in ground-cover shaders, one combined program each, on the cover block
// vertex (terrain-local position, normal, colour, the atlas UV set and the instance's terrain UV set;
// billboards add their corner offset in the tangent channel). The renderer hands every kind the
// same values: the kind atlas (_DetailTexture), the camera in terrain space and the reciprocal of
// the squared fade distance (_DetailCamera), the wind (_DetailWind: phase, grass sway, mesh sway,
// squared fade distance), the motion tint (_DetailTint) and the billboards' right and up axes.
// - mesh: the atlas texel times the vertex colour, lit, swaying by the mesh sway where the vertex
//   colour's alpha is high (the tops);
// - grass: the same with the grass sway, tinted towards _DetailTint by the sway, cut where the
//   atlas is transparent;
// - billboard: the quad stood up from the instance's foot along the camera's right and up axes;
// - fallback: the vertex colour, unlit, for a kind whose own shader is missing.
// Every kind fades out towards the fade distance (alpha cut against a fading threshold).
#pragma once

#include "tools/content/sample_lit_program.h"

#define DETAIL_VERTEX_INPUTS                                    \
  "in vec3 in_Position;\n"                                      \
  "in vec3 in_Normal;\n"                                        \
  "in vec4 in_Color;\n"                                         \
  "in vec2 in_TexCoord0;\n"                                     \
  "uniform mat4 _DrawModelViewProjection;\n"                    \
  "uniform mat4 _DrawWorld;\n"                                  \
  "uniform vec4 _DetailCamera;\n"                               \
  "uniform vec4 _DetailWind;\n"                                 \
  "out vec3 v_Normal;\n"                                        \
  "out vec4 v_Color;\n"                                         \
  "out vec2 v_TexCoord;\n"                                      \
  "out float v_Fade;\n"                                         \
  "vec3 Sway(vec3 p, float amount) {\n"                         \
  "  float phase = _DetailWind.x + p.x * 0.37 + p.z * 0.23;\n"  \
  "  return p + vec3(sin(phase), 0.0, cos(phase * 0.8)) * amount * in_Color.a;\n" \
  "}\n"                                                         \
  "float Fade(vec3 p) {\n"                                      \
  "  vec3 d = p - _DetailCamera.xyz;\n"                         \
  "  return clamp(1.0 - dot(d, d) * _DetailCamera.w, 0.0, 1.0);\n" \
  "}\n"

#define DETAIL_VERTEX_MAIN(PLACE)                               \
  "void main() {\n"                                             \
  "  vec3 place = " PLACE ";\n"                                 \
  "  gl_Position = _DrawModelViewProjection * vec4(place, 1.0);\n" \
  "  v_Normal = mat3(_DrawWorld) * in_Normal;\n"                \
  "  v_Color = in_Color;\n"                                     \
  "  v_TexCoord = in_TexCoord0;\n"                              \
  "  v_Fade = Fade(in_Position);\n"                             \
  "}\n"

#define DETAIL_FRAGMENT_LIT(EXTRA)                              \
  "#ifdef FRAGMENT\n"                                           \
  "uniform sampler2D _DetailTexture;\n"                         \
  "uniform vec4 _DetailTint;\n"                                 \
  "uniform vec4 _MainLightPosition;\n"                          \
  "uniform vec4 _MainLightColor;\n"                             \
  SAMPLE_LIT_AMBIENT_FUNCTION                                   \
  "in vec3 v_Normal;\n"                                         \
  "in vec4 v_Color;\n"                                          \
  "in vec2 v_TexCoord;\n"                                       \
  "in float v_Fade;\n"                                          \
  "out vec4 color;\n"                                           \
  "void main() {\n"                                             \
  "  vec4 texel = texture(_DetailTexture, v_TexCoord) * vec4(v_Color.rgb, 1.0);\n" \
  EXTRA                                                         \
  "  if (texel.a < 0.5 || v_Fade <= 0.0) discard;\n"            \
  "  vec3 n = normalize(v_Normal);\n"                           \
  "  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, normalize(_MainLightPosition.xyz)));\n" \
  "  color = vec4(texel.rgb * light, 1.0);\n"                   \
  "}\n"                                                         \
  "#endif\n"

constexpr const char* kDetailMeshProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n" DETAIL_VERTEX_INPUTS DETAIL_VERTEX_MAIN("Sway(in_Position, _DetailWind.z)") "#endif\n"
    DETAIL_FRAGMENT_LIT("");

constexpr const char* kDetailGrassProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n" DETAIL_VERTEX_INPUTS DETAIL_VERTEX_MAIN("Sway(in_Position, _DetailWind.y)") "#endif\n"
    DETAIL_FRAGMENT_LIT("  texel.rgb = mix(texel.rgb, texel.rgb * _DetailTint.rgb * 2.0, v_Color.a * _DetailTint.a);\n");

constexpr const char* kDetailBillboardProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n" DETAIL_VERTEX_INPUTS
    "in vec4 in_Tangent;\n"
    "uniform vec4 _DetailRight;\n"
    "uniform vec4 _DetailUp;\n"
    DETAIL_VERTEX_MAIN("in_Position + _DetailRight.xyz * in_Tangent.x + _DetailUp.xyz * in_Tangent.y") "#endif\n"
    DETAIL_FRAGMENT_LIT("");

constexpr const char* kDetailFallbackProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n" DETAIL_VERTEX_INPUTS DETAIL_VERTEX_MAIN("in_Position") "#endif\n"
    "#ifdef FRAGMENT\n"
    "in vec3 v_Normal;\n"
    "in vec4 v_Color;\n"
    "in vec2 v_TexCoord;\n"
    "in float v_Fade;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  if (v_Fade <= 0.0) discard;\n"
    "  color = vec4(v_Color.rgb, 1.0);\n"
    "}\n"
    "#endif\n";

#undef DETAIL_FRAGMENT_LIT
#undef DETAIL_VERTEX_MAIN
#undef DETAIL_VERTEX_INPUTS
