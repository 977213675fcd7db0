// The GLSL of the GI debug view's built-in shaders, all drawn in the unit square with y down. The
// preview shows _MainTex: with _GiPreviewDecode the colour is scaled by its alpha, a positive range
// value (_GiPreviewRange.x) scales it, _GiPreviewGamma takes it to gamma space; alpha is one. The
// wire colour is the engine's default program (_Color). The chart overlay places each vertex at its second UV set through
// "_DynamicLightmapScaleOffset" (the drawing sets it to the placement of the overlay's kind) and
// draws it in _Color.
#pragma once

constexpr const char* kGiPreviewProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec2 in_TexCoord0;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "out vec2 v_TexCoord;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform float _GiPreviewDecode;\n"
    "uniform vec4 _GiPreviewRange;\n"
    "uniform float _GiPreviewGamma;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  vec4 texel = texture(_MainTex, v_TexCoord);\n"
    "  vec3 rgb = _GiPreviewDecode > 0.5 ? texel.rgb * texel.a : texel.rgb;\n"
    "  if (_GiPreviewRange.x > 0.0) rgb *= _GiPreviewRange.x;\n"
    "  if (_GiPreviewGamma > 0.5) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / 2.2));\n"
    "  color = vec4(rgb, 1.0);\n"
    "}\n"
    "#endif\n";

constexpr const char* kGiChartOverlayProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec2 in_TexCoord1;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "uniform vec4 _DynamicLightmapScaleOffset;\n"
    "void main() {\n"
    "  vec2 place = in_TexCoord1 * _DynamicLightmapScaleOffset.xy + _DynamicLightmapScaleOffset.zw;\n"
    "  gl_Position = _DrawModelViewProjection * vec4(place, 0.0, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "out vec4 color;\n"
    "void main() { color = _Color; }\n"
    "#endif\n";
