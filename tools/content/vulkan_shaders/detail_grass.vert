#version 450
#extension GL_GOOGLE_include_directive : require
// Grass: swaying by the grass sway.
#define DETAIL_PLACE Sway(in_Position, _DetailWind.y)
#include "detail_vertex.glsl"
