#version 450
#extension GL_GOOGLE_include_directive : require
// The fallback of a kind whose own shader is missing: the vertex where it stands.
#define DETAIL_PLACE in_Position
#include "detail_vertex.glsl"
