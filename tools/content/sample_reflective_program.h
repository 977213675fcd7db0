// The sample lit shader with a reflection term, for the scene with a reflection probe: the lit
// colour of kSampleLitProgram plus kSampleReflectionStrength times the first blended probe's cube
// map, sampled along the surface normal at its top level and scaled by the probe's decode value and
// its weight in the blend (so that an object no probe reaches, whose first entry is the sky's with
// weight 0, looks as under the plain lit shader).
#pragma once

#include "tools/content/sample_lit_program.h"

constexpr float kSampleReflectionStrength = 0.5f;

constexpr const char* kSampleLitReflectiveProgram =
    SAMPLE_TEXTURED_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform samplerCube _ReflectionCube0;\n"
    "uniform vec4 _ReflectionBoxMin0;\n"
    "uniform vec4 _ReflectionDecode0;\n"
    SAMPLE_MAIN_LIGHT_FRAGMENT_INPUTS
    "void main() {\n"
    SAMPLE_MAIN_LIGHT_TERM
    "  vec3 probe = textureLod(_ReflectionCube0, n, 0.0).rgb * _ReflectionDecode0.x * _ReflectionBoxMin0.w;\n"
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * light + 0.5 * probe, 1.0);\n"
    "}\n"
    "#endif\n";
