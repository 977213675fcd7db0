// The sample lit shader with a reflection term, for the scene with a reflection probe: the lit
// colour of kSampleLitProgram plus kSampleReflectionStrength times the first blended probe's cube
// map, sampled along the surface normal at its top level and scaled by the probe's decode value and
// its weight in the blend (so that an object no probe reaches, whose first entry is the sky's with
// weight 0, looks as under the plain lit shader).
#pragma once

constexpr float kSampleReflectionStrength = 0.5f;

constexpr const char* kSampleLitReflectiveProgram =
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
    "  v_Normal = mat3(_DrawWorld) * in_Normal;\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform samplerCube _ReflectionCube0;\n"
    "uniform vec4 _ReflectionBoxMin0;\n"
    "uniform vec4 _ReflectionDecode0;\n"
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
    "  vec3 towardsLight = normalize(_MainLightPosition.xyz);\n"
    "  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, towardsLight));\n"
    "  vec3 probe = textureLod(_ReflectionCube0, n, 0.0).rgb * _ReflectionDecode0.x * _ReflectionBoxMin0.w;\n"
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * light + 0.5 * probe, 1.0);\n"
    "}\n"
    "#endif\n";
