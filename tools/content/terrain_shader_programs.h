// The GLSL of our built-in terrain shaders, one combined program each, on the patch vertex (local
// position, normal, and the first UV set running 0 to 1 over the terrain):
// - the splat pass: the four layer textures (each tiled by its scale-offset) weighted by the
//   control texture's four channels, lit by the ambient light and the main directional light;
//   the first pass draws it, the add pass adds it over the first (the next four layers). Each
//   layer's normal map (tangent space, u along the terrain's x and v along its z) bends the
//   normal by the layer's weight; a layer without one samples the device's default texture, which
//   decodes to no unit vector, and keeps the surface normal. Each layer also gives the main light a
//   highlight: its colour (rgb) tinted by its layer colour, as strong as its w, as sharp as its
//   scalar times its texture's alpha (an opaque texture reads alpha 1);
// - the base-map pass: the base map, lit the same way, its highlight as strong as the grey surface
//   map (the layers' w pre-blended, which the splat pass's use of w asks the database for) and as
//   sharp as the base map's alpha (their scalars);
// - the height-grey pass: the local height over _TerrainHeightRange as grey, unlit;
// - the base-map shaders' GI input pass: the terrain's unit square (its first UV set) placed in the
//   system's atlas by the base map's scale-offset, which the GI input rendering sets to the
//   terrain's placement; the albedo image takes the base map's colour, the emission image black
//   (a terrain does not glow).
#pragma once

#include "tools/content/sample_lit_program.h"

#define TERRAIN_VERTEX_SECTION                                  \
  "#ifdef VERTEX\n"                                             \
  SAMPLE_LIT_VERTEX_INPUTS                                      \
  "out vec2 v_TexCoord;\n"                                      \
  "out float v_Height;\n"                                       \
  "out vec3 v_World;\n"                                         \
  SAMPLE_LIT_VERTEX_PLACEMENT                                   \
  "  v_World = (_DrawWorld * vec4(in_Position, 1.0)).xyz;\n"    \
  "  v_TexCoord = in_TexCoord0;\n"                              \
  "  v_Height = in_Position.y;\n"                               \
  "}\n"                                                         \
  "#endif\n"

// The ambient light as the sample lit shader has it, plus the main light's Lambert term, and the
// main light's highlight (Blinn's half vector) of a colour and a sharpness from 0 to 1.
#define TERRAIN_LIGHTING_SECTION                                \
  "uniform vec4 _MainLightPosition;\n"                          \
  "uniform vec4 _MainLightColor;\n"                             \
  "uniform vec4 _ViewPosition;\n"                               \
  SAMPLE_LIT_AMBIENT_FUNCTION                                   \
  "in vec3 v_Normal;\n"                                         \
  "in vec2 v_TexCoord;\n"                                       \
  "in float v_Height;\n"                                        \
  "in vec3 v_World;\n"                                          \
  "out vec4 color;\n"                                           \
  "vec3 Light(vec3 n) {\n"                                      \
  "  return Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, normalize(_MainLightPosition.xyz)));\n" \
  "}\n"                                                         \
  "vec3 Highlight(vec3 n, vec3 tint, float sharpness) {\n"      \
  "  vec3 l = normalize(_MainLightPosition.xyz);\n"            \
  "  vec3 h = normalize(l + normalize(_ViewPosition.xyz - v_World));\n" \
  "  float facing = step(0.0, dot(n, l));\n"                   \
  "  return _MainLightColor.rgb * tint * facing * pow(max(0.0, dot(n, h)), 2.0 + 126.0 * sharpness);\n" \
  "}\n"

constexpr const char* kTerrainSplatProgram =
    "#version 330 core\n" TERRAIN_VERTEX_SECTION
    "#ifdef FRAGMENT\n" TERRAIN_LIGHTING_SECTION
    "uniform sampler2D _TerrainControl;\n"
    "uniform sampler2D _TerrainSplat0;\n"
    "uniform vec4 _TerrainSplat0_ScaleOffset;\n"
    "uniform sampler2D _TerrainNormal0;\n"
    "uniform vec4 _TerrainLayerColor0;\n"
    "uniform float _TerrainLayerW0;\n"
    "uniform float _TerrainLayerScalar0;\n"
    "uniform sampler2D _TerrainSplat1;\n"
    "uniform vec4 _TerrainSplat1_ScaleOffset;\n"
    "uniform sampler2D _TerrainNormal1;\n"
    "uniform vec4 _TerrainLayerColor1;\n"
    "uniform float _TerrainLayerW1;\n"
    "uniform float _TerrainLayerScalar1;\n"
    "uniform sampler2D _TerrainSplat2;\n"
    "uniform vec4 _TerrainSplat2_ScaleOffset;\n"
    "uniform sampler2D _TerrainNormal2;\n"
    "uniform vec4 _TerrainLayerColor2;\n"
    "uniform float _TerrainLayerW2;\n"
    "uniform float _TerrainLayerScalar2;\n"
    "uniform sampler2D _TerrainSplat3;\n"
    "uniform vec4 _TerrainSplat3_ScaleOffset;\n"
    "uniform sampler2D _TerrainNormal3;\n"
    "uniform vec4 _TerrainLayerColor3;\n"
    "uniform float _TerrainLayerW3;\n"
    "uniform float _TerrainLayerScalar3;\n"
    "struct Surface { vec3 albedo; vec3 bend; vec3 tint; float sharpness; };\n"
    "void AddLayer(float weight, sampler2D layer, vec4 scaleOffset, sampler2D normalMap, vec4 layerColor,\n"
    "              float strength, float scalar, inout Surface s) {\n"
    "  vec2 uv = v_TexCoord * scaleOffset.xy + scaleOffset.zw;\n"
    "  vec4 texel = texture(layer, uv);\n"
    "  vec3 bend = texture(normalMap, uv).xyz * 2.0 - 1.0;\n"
    "  if (abs(length(bend) - 1.0) > 0.2) bend = vec3(0.0, 0.0, 1.0);\n"
    "  s.albedo += weight * texel.rgb;\n"
    "  s.bend += weight * bend;\n"
    "  s.tint += weight * strength * layerColor.rgb;\n"
    "  s.sharpness += weight * scalar * texel.a;\n"
    "}\n"
    "void main() {\n"
    "  vec4 w = texture(_TerrainControl, v_TexCoord);\n"
    "  Surface s = Surface(vec3(0.0), vec3(0.0), vec3(0.0), 0.0);\n"
    "  AddLayer(w.r, _TerrainSplat0, _TerrainSplat0_ScaleOffset, _TerrainNormal0,\n"
    "           _TerrainLayerColor0, _TerrainLayerW0, _TerrainLayerScalar0, s);\n"
    "  AddLayer(w.g, _TerrainSplat1, _TerrainSplat1_ScaleOffset, _TerrainNormal1,\n"
    "           _TerrainLayerColor1, _TerrainLayerW1, _TerrainLayerScalar1, s);\n"
    "  AddLayer(w.b, _TerrainSplat2, _TerrainSplat2_ScaleOffset, _TerrainNormal2,\n"
    "           _TerrainLayerColor2, _TerrainLayerW2, _TerrainLayerScalar2, s);\n"
    "  AddLayer(w.a, _TerrainSplat3, _TerrainSplat3_ScaleOffset, _TerrainNormal3,\n"
    "           _TerrainLayerColor3, _TerrainLayerW3, _TerrainLayerScalar3, s);\n"
    "  vec3 n0 = normalize(v_Normal);\n"
    "  vec3 t = normalize(vec3(1.0, 0.0, 0.0) - n0 * n0.x);\n"
    "  vec3 b = cross(t, n0);\n"
    "  vec3 n = dot(s.bend, s.bend) > 1e-8 ? normalize(mat3(t, b, n0) * s.bend) : n0;\n"
    "  color = vec4(s.albedo * Light(n) + Highlight(n, s.tint, clamp(s.sharpness, 0.0, 1.0)), 1.0);\n"
    "}\n"
    "#endif\n";

constexpr const char* kTerrainBaseMapProgram =
    "#version 330 core\n" TERRAIN_VERTEX_SECTION
    "#ifdef FRAGMENT\n" TERRAIN_LIGHTING_SECTION
    "uniform sampler2D _TerrainBaseMap;\n"
    "uniform sampler2D _TerrainSurfaceGrey;\n"
    "void main() {\n"
    "  vec4 base = texture(_TerrainBaseMap, v_TexCoord);\n"
    "  vec3 n = normalize(v_Normal);\n"
    "  color = vec4(base.rgb * Light(n) + Highlight(n, texture(_TerrainSurfaceGrey, v_TexCoord).rgb, base.a), 1.0);\n"
    "}\n"
    "#endif\n";

constexpr const char* kTerrainHeightGreyProgram =
    "#version 330 core\n" TERRAIN_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform float _TerrainHeightRange;\n"
    "in vec3 v_Normal;\n"
    "in vec2 v_TexCoord;\n"
    "in float v_Height;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  float grey = clamp(v_Height / max(_TerrainHeightRange, 1e-6), 0.0, 1.0);\n"
    "  color = vec4(grey, grey, grey, 1.0);\n"
    "}\n"
    "#endif\n";

constexpr const char* kTerrainGiInputProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec2 in_TexCoord0;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "uniform vec4 _TerrainBaseMap_ScaleOffset;\n"
    "out vec2 v_TexCoord;\n"
    "void main() {\n"
    "  vec2 place = in_TexCoord0 * _TerrainBaseMap_ScaleOffset.xy + _TerrainBaseMap_ScaleOffset.zw;\n"
    "  gl_Position = _DrawModelViewProjection * vec4(place, 0.0, 1.0);\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _TerrainBaseMap;\n"
    "uniform vec4 _GiInputPassRequest;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  if (_GiInputPassRequest.y > 0.5) color = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "  else color = vec4(texture(_TerrainBaseMap, v_TexCoord).rgb, 1.0);\n"
    "}\n"
    "#endif\n";

#undef TERRAIN_LIGHTING_SECTION
#undef TERRAIN_VERTEX_SECTION
