// The attenuation curve of point and spot lights: the one curve the attenuation lookup texture, the
// light parameter blocks and the shaders share.
#pragma once

// Falloff scale (the attenuation factor of a light is this over its range squared), and the start and
// width of the linear fade that brings the curve to zero at the end of the range.
constexpr double kLightFalloffScale = 25.0;
constexpr float kLightFalloffFadeStart = 0.8f;
constexpr double kLightFalloffFadeWidth = 0.2;

// x = distance squared / range squared: 1 / (x * scale + 1), faded linearly to 0 between the fade
// start and 1, and 0 beyond.
float EvaluateLightFalloff(float x);
