// The GLSL of our built-in terrain shaders, one combined program each, on the patch vertex (local
// position, normal, and the first UV set running 0 to 1 over the terrain):
// - the splat pass: the four layer textures (each tiled by its scale-offset) weighted by the
//   control texture's four channels, lit by the ambient light and the main directional light;
//   the first pass draws it, the add pass adds it over the first (the next four layers);
// - the base-map pass: the base map, lit the same way;
// - the height-grey pass: the local height over _TerrainHeightRange as grey, unlit;
// - the base-map shaders' GI input pass: the terrain's unit square (its first UV set) placed in the
//   system's atlas by the base map's scale-offset, which the GI input rendering sets to the
//   terrain's placement; the albedo image takes the base map's colour, the emission image black
//   (a terrain does not glow).
#pragma once

#include "tools/content/sample_lit_program.h"

#define TERRAIN_VERTEX_SECTION                                  \
  "#ifdef VERTEX\n"                                             \
  "in vec3 in_Position;\n"                                      \
  "in vec3 in_Normal;\n"                                        \
  "in vec2 in_TexCoord0;\n"                                     \
  "uniform mat4 _DrawModelViewProjection;\n"                    \
  "uniform mat4 _DrawWorld;\n"                                  \
  "out vec3 v_Normal;\n"                                        \
  "out vec2 v_TexCoord;\n"                                      \
  "out float v_Height;\n"                                       \
  "void main() {\n"                                             \
  "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n" \
  "  v_Normal = mat3(_DrawWorld) * in_Normal;\n"                \
  "  v_TexCoord = in_TexCoord0;\n"                              \
  "  v_Height = in_Position.y;\n"                               \
  "}\n"                                                         \
  "#endif\n"

// The ambient light as the sample lit shader has it, plus the main light's Lambert term.
#define TERRAIN_LIGHTING_SECTION                                \
  "uniform vec4 _MainLightPosition;\n"                          \
  "uniform vec4 _MainLightColor;\n"                             \
  SAMPLE_LIT_AMBIENT_FUNCTION                                   \
  "in vec3 v_Normal;\n"                                         \
  "in vec2 v_TexCoord;\n"                                       \
  "in float v_Height;\n"                                        \
  "out vec4 color;\n"                                           \
  "vec3 Light() {\n"                                            \
  "  vec3 n = normalize(v_Normal);\n"                           \
  "  return Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, normalize(_MainLightPosition.xyz)));\n" \
  "}\n"

constexpr const char* kTerrainSplatProgram =
    "#version 330 core\n" TERRAIN_VERTEX_SECTION
    "#ifdef FRAGMENT\n" TERRAIN_LIGHTING_SECTION
    "uniform sampler2D _TerrainControl;\n"
    "uniform sampler2D _TerrainSplat0;\n"
    "uniform sampler2D _TerrainSplat1;\n"
    "uniform sampler2D _TerrainSplat2;\n"
    "uniform sampler2D _TerrainSplat3;\n"
    "uniform vec4 _TerrainSplat0_ScaleOffset;\n"
    "uniform vec4 _TerrainSplat1_ScaleOffset;\n"
    "uniform vec4 _TerrainSplat2_ScaleOffset;\n"
    "uniform vec4 _TerrainSplat3_ScaleOffset;\n"
    "vec3 Layer(sampler2D layer, vec4 scaleOffset) {\n"
    "  return texture(layer, v_TexCoord * scaleOffset.xy + scaleOffset.zw).rgb;\n"
    "}\n"
    "void main() {\n"
    "  vec4 w = texture(_TerrainControl, v_TexCoord);\n"
    "  vec3 c = w.r * Layer(_TerrainSplat0, _TerrainSplat0_ScaleOffset) +\n"
    "           w.g * Layer(_TerrainSplat1, _TerrainSplat1_ScaleOffset) +\n"
    "           w.b * Layer(_TerrainSplat2, _TerrainSplat2_ScaleOffset) +\n"
    "           w.a * Layer(_TerrainSplat3, _TerrainSplat3_ScaleOffset);\n"
    "  color = vec4(c * Light(), 1.0);\n"
    "}\n"
    "#endif\n";

constexpr const char* kTerrainBaseMapProgram =
    "#version 330 core\n" TERRAIN_VERTEX_SECTION
    "#ifdef FRAGMENT\n" TERRAIN_LIGHTING_SECTION
    "uniform sampler2D _TerrainBaseMap;\n"
    "void main() { color = vec4(texture(_TerrainBaseMap, v_TexCoord).rgb * Light(), 1.0); }\n"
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
