// The GLSL of our sample lit shader ("Sample/Lit"): one combined program, a vertex and a fragment
// section. It reads only what the engine hands a main-light (forward base) pass: the per-draw
// matrices the OpenGL device uploads itself, the main light's direction and colour, and the
// ambient light as the seven packed spherical-harmonics vectors. The colour is the texture's, lit
// by the ambient light plus the main light's Lambert term; alpha is 1.
#pragma once

constexpr const char* kSampleLitProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec3 in_Normal;\n"
    "in vec2 in_TexCoord0;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "uniform mat4 _DrawWorld;\n"
    "out vec3 v_Normal;\n"
    "out vec2 v_TexCoord;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    // Rotation and uniform scale only: the world matrix's upper 3 x 3 carries normals.
    "  v_Normal = mat3(_DrawWorld) * in_Normal;\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform vec4 _MainLightPosition;\n"
    "uniform vec4 _MainLightColor;\n"
    "uniform vec4 _HarmonicAr;\n"
    "uniform vec4 _HarmonicAg;\n"
    "uniform vec4 _HarmonicAb;\n"
    "uniform vec4 _HarmonicBr;\n"
    "uniform vec4 _HarmonicBg;\n"
    "uniform vec4 _HarmonicBb;\n"
    "uniform vec4 _HarmonicC;\n"
    "in vec3 v_Normal;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "vec3 Ambient(vec3 n) {\n"
    "  vec4 n1 = vec4(n, 1.0);\n"
    "  vec4 n2 = n.xyzz * n.yzzx;\n"
    "  vec3 linear = vec3(dot(_HarmonicAr, n1), dot(_HarmonicAg, n1), dot(_HarmonicAb, n1));\n"
    "  vec3 quadratic = vec3(dot(_HarmonicBr, n2), dot(_HarmonicBg, n2), dot(_HarmonicBb, n2));\n"
    "  return linear + quadratic + _HarmonicC.rgb * (n.x * n.x - n.y * n.y);\n"
    "}\n"
    "void main() {\n"
    "  vec3 n = normalize(v_Normal);\n"
    // A directional light's position is the direction towards it (w 0).
    "  vec3 towardsLight = normalize(_MainLightPosition.xyz);\n"
    "  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, towardsLight));\n"
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);\n"
    "}\n"
    "#endif\n";

// A program the GLSL compiler refuses (the bad-content variant of the scene).
constexpr const char* kSampleBrokenProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0) + undeclaredValue; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "out vec4 color;\n"
    "void main() { color = vec4(1.0, 0.0, 1.0, 1.0) }\n"
    "#endif\n";
