#version 450
#extension GL_GOOGLE_include_directive : require
// Mesh ground cover: swaying by the mesh sway.
#define DETAIL_PLACE Sway(in_Position, _DetailWind.z)
#include "detail_vertex.glsl"
