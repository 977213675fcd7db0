// The GLSL of the built-in tree shaders. The billboard batch program stands each tree's quad up
// from the tree's foot (the batch vertex's position): its second UV set is the corner's offset
// along the atlas camera's right axis (_TreeAtlasAxis0) and up the world's vertical, its first UV
// set the atlas column (x) and which edge of the quad (y below 0: the bottom). The fragment is the
// atlas texel times the vertex colour, cut where the atlas is transparent. The billboard pass
// program draws a mesh tree into the atlas: _MainTex times the billboard tint, unlit.
#pragma once

constexpr const char* kTreeBillboardPassShaderName = "Terrain/Trees/BillboardPass";

constexpr const char* kTreeBillboardBatchProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec4 in_Color;\n"
    "in vec2 in_TexCoord0;\n"
    "in vec2 in_TexCoord1;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "uniform vec4 _TreeAtlasAxis0;\n"
    "out vec4 v_Color;\n"
    "out vec2 v_TexCoord;\n"
    "void main() {\n"
    "  vec3 right = dot(_TreeAtlasAxis0.xyz, _TreeAtlasAxis0.xyz) > 1e-8 ? _TreeAtlasAxis0.xyz : vec3(1.0, 0.0, 0.0);\n"
    "  vec3 place = in_Position + right * in_TexCoord1.x + vec3(0.0, in_TexCoord1.y, 0.0);\n"
    "  gl_Position = _DrawModelViewProjection * vec4(place, 1.0);\n"
    "  v_Color = in_Color;\n"
    "  v_TexCoord = vec2(in_TexCoord0.x, in_TexCoord0.y < 0.0 ? 0.0 : 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _TreeAtlas;\n"
    "in vec4 v_Color;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  vec4 texel = texture(_TreeAtlas, v_TexCoord) * v_Color;\n"
    "  if (texel.a < 0.5) discard;\n"
    "  color = texel;\n"
    "}\n"
    "#endif\n";

// The billboard pass's fragment stage (the content tool puts its textured vertex stage before it).
#define TREE_BILLBOARD_PASS_FRAGMENT_STAGE \
  "#ifdef FRAGMENT\n" \
  "uniform sampler2D _MainTex;\n" \
  "uniform vec4 _TreeBillboardTint;\n" \
  "in vec2 v_TexCoord;\n" \
  "out vec4 color;\n" \
  "void main() { color = texture(_MainTex, v_TexCoord) * _TreeBillboardTint; }\n" \
  "#endif\n"
