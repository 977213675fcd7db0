#version 450
#extension GL_GOOGLE_include_directive : require
// Mesh and billboard ground cover: the texel as it is.
#define DETAIL_TEXEL_CHANGE
#include "detail_lit.glsl"
