// The GLSL programs of the engine's own shaders, each one combined program with a vertex and a
// fragment section: the default shader's (positions through the draw matrix, the _Color property
// as the colour) and the vertex-colour program the immediate-drawing shader's clear passes use.
#pragma once

#include <cstdint>

// The GLSL program type every desktop core context serves; the engine's shaders are of this type.
constexpr int32_t kEngineShaderProgramType = 6;

constexpr const char* kEngineDefaultProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "out vec4 color;\n"
    "void main() { color = _Color; }\n"
    "#endif\n";

constexpr const char* kEngineVertexColorProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec4 in_Color;\n"
    "out vec4 v_Color;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0); v_Color = in_Color; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "in vec4 v_Color;\n"
    "out vec4 color;\n"
    "void main() { color = v_Color; }\n"
    "#endif\n";

// The vertex stage's opening for textured, vertex-coloured geometry: position, colour and texture
// set 0 in, colour and texture coordinates out.
#define ENGINE_TEXTURED_COLOR_VERTEX_INPUTS \
  "#version 330 core\n"                     \
  "#ifdef VERTEX\n"                         \
  "in vec3 in_Position;\n"                  \
  "in vec4 in_Color;\n"                     \
  "in vec2 in_TexCoord0;\n"                 \
  "out vec4 v_Color;\n"                     \
  "out vec2 v_TexCoord;\n"

// The vertex stage of the textured, vertex-coloured programs below: position, colour and texture set
// 0 in, through the draw's model-view-projection matrix.
#define ENGINE_TEXTURED_COLOR_VERTEX_STAGE                               \
  ENGINE_TEXTURED_COLOR_VERTEX_INPUTS                                    \
  "uniform mat4 _DrawModelViewProjection;\n"                             \
  "void main() {\n"                                                      \
  "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n" \
  "  v_Color = in_Color;\n"                                              \
  "  v_TexCoord = in_TexCoord0;\n"                                       \
  "}\n"                                                                  \
  "#endif\n"

// Their fragment stage's opening: the texture and what the vertex stage passes on.
#define ENGINE_TEXTURED_COLOR_FRAGMENT_HEAD \
  "#ifdef FRAGMENT\n"                       \
  "uniform sampler2D _MainTex;\n"           \
  "in vec4 v_Color;\n"                      \
  "in vec2 v_TexCoord;\n"                   \
  "out vec4 color;\n"

// The screen-texture shader's program: a texture drawn into a screen rectangle, tinted by the vertex
// colour (immediate texture drawing and screen elements).
constexpr const char* kEngineScreenTextureProgram =
    ENGINE_TEXTURED_COLOR_VERTEX_STAGE ENGINE_TEXTURED_COLOR_FRAGMENT_HEAD
    "void main() { color = texture(_MainTex, v_TexCoord) * v_Color; }\n"
    "#endif\n";

// The built-in font's program: the glyph quads' positions, colours and atlas coordinates in, the
// atlas's alpha times the vertex colour out.
constexpr const char* kEngineFontProgram = ENGINE_TEXTURED_COLOR_VERTEX_STAGE ENGINE_TEXTURED_COLOR_FRAGMENT_HEAD
    "void main() {\n"
    "  color = vec4(v_Color.rgb, v_Color.a * texture(_MainTex, v_TexCoord).a);\n"
    "}\n"
    "#endif\n";

// The GUI's programs: as the screen-texture and font programs, with the fragment's alpha cut by the
// GUI clip texture. The clip matrix maps the GUI's current clip rectangle (in the coordinates the
// draw's model-view gives) onto [0, 1]; that square is spread over the texture's inner texels, so
// whatever lies outside it samples the texture's zero ring (clamped beyond it).
#define ENGINE_GUI_VERTEX_STAGE                                                        \
  ENGINE_TEXTURED_COLOR_VERTEX_INPUTS                                                  \
  "out vec2 v_ClipCoord;\n"                                                            \
  "uniform mat4 _DrawModelViewProjection;\n"                                           \
  "uniform mat4 _DrawModelView;\n"                                                     \
  "uniform mat4 _GuiClipMatrix;\n"                                                     \
  "void main() {\n"                                                                    \
  "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"               \
  "  v_Color = in_Color;\n"                                                            \
  "  v_TexCoord = in_TexCoord0;\n"                                                     \
  "  v_ClipCoord = (_GuiClipMatrix * (_DrawModelView * vec4(in_Position, 1.0))).xy;\n" \
  "}\n"                                                                                \
  "#endif\n"

#define ENGINE_GUI_CLIP_FRAGMENT_HEAD \
    "#ifdef FRAGMENT\n" \
    "uniform sampler2D _MainTex;\n" \
    "uniform sampler2D _GuiClipTexture;\n" \
    "in vec4 v_Color;\n" \
    "in vec2 v_TexCoord;\n" \
    "in vec2 v_ClipCoord;\n" \
    "out vec4 color;\n" \
    "float GuiClip() { return texture(_GuiClipTexture, v_ClipCoord * (14.0 / 16.0) + 1.0 / 16.0).a; }\n"

// GUI backgrounds, images, caret and selections: the texture times the vertex colour, cut.
constexpr const char* kEngineGuiTextureProgram =
    ENGINE_GUI_VERTEX_STAGE
    ENGINE_GUI_CLIP_FRAGMENT_HEAD
    "void main() { color = texture(_MainTex, v_TexCoord) * v_Color; color.a *= GuiClip(); }\n"
    "#endif\n";

// GUI text: the atlas's alpha times the vertex colour, cut.
constexpr const char* kEngineGuiTextProgram =
    ENGINE_GUI_VERTEX_STAGE
    ENGINE_GUI_CLIP_FRAGMENT_HEAD
    "void main() { color = vec4(v_Color.rgb, v_Color.a * texture(_MainTex, v_TexCoord).a * GuiClip()); }\n"
    "#endif\n";

// The unlit textured program: world-space geometry's positions and texture set 0 in, through the
// draw's model-view-projection matrix, the texture as it is out (the headset's splash quad).
constexpr const char* kEngineUnlitTextureProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec2 in_TexCoord0;\n"
    "out vec2 v_TexCoord;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() { color = texture(_MainTex, v_TexCoord); }\n"
    "#endif\n";
