#version 450
#extension GL_GOOGLE_include_directive : require
// Billboard ground cover: the quad stood up from the instance's foot along the camera's right and up
// axes by the corner offset in the tangent channel.
layout(location = 7) in vec4 in_Tangent;
#define DETAIL_PLACE (in_Position + _DetailRight.xyz * in_Tangent.x + _DetailUp.xyz * in_Tangent.y)
#include "detail_vertex.glsl"
