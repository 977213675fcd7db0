#version 450
#extension GL_GOOGLE_include_directive : require
// Grass: tinted towards the motion tint by the sway (the vertex colour's alpha).
#define DETAIL_TEXEL_CHANGE texel.rgb = mix(texel.rgb, texel.rgb * _DetailTint.rgb * 2.0, v_Color.a * _DetailTint.a);
#include "detail_lit.glsl"
