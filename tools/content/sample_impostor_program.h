// The GLSL of our sample impostor shader ("Sample/Impostor"). The vertex section stands each card
// corner up from the instance position: along the camera's flat right axis by the corner's x times
// the card width and width scale, and along the world's vertical by the corner's y times the card
// height plus the bottom offset, times the height scale. It picks the view whose angle is nearest
// to the camera's angle plus the instance's, the views covering one turn in equal steps. The
// generated views are plain coloured cards: the fragment colour is made from the view's rectangle
// in the atlas, so that each view shows a colour of its own.
#pragma once

// Views the program holds room for.
constexpr int kSampleImpostorMaxViews = 16;

constexpr const char* kSampleImpostorProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec2 in_TexCoord0;\n"
    "in vec4 in_TexCoord1;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "uniform vec4 _ImpostorRight;\n"
    "uniform vec4 _ImpostorCamera;\n"
    "uniform vec4 _ImpostorViewCount;\n"
    "uniform vec4 _ImpostorSize;\n"
    "uniform vec4 _ImpostorViews[16];\n"
    "flat out vec4 v_View;\n"
    "void main() {\n"
    "  vec3 along = _ImpostorRight.xyz * (in_TexCoord0.x * _ImpostorSize.x * in_TexCoord1.x);\n"
    "  vec3 up = vec3(0.0, (in_TexCoord0.y * _ImpostorSize.y + _ImpostorSize.z) * in_TexCoord1.y, 0.0);\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position + along + up, 1.0);\n"
    "  int count = max(int(_ImpostorViewCount.x), 1);\n"
    "  int view = int(floor((_ImpostorCamera.w + in_TexCoord1.z) * _ImpostorViewCount.y + 0.5));\n"
    "  view = ((view % count) + count) % count;\n"
    "  v_View = _ImpostorViews[min(view, 15)];\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "flat in vec4 v_View;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  vec2 place = clamp(v_View.xy * 2.0, 0.0, 1.0);\n"
    "  color = vec4(vec3(place.x, place.y, 1.0 - place.x) * 0.8 + 0.1, 1.0);\n"
    "}\n"
    "#endif\n";
