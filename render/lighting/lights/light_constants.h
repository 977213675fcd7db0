// The fixed numbers of lights and of the light gathering, in one place because several operations
// share them.
#pragma once

#include <cstdint>

#include "render/pipeline/shadows/light_render_data.h"

constexpr float kLightUnit = 1.0f;
constexpr float kLightHalf = 0.5f;
// Light::SetIntensity clamps to [0, kLightMaxIntensity]; range setters store 0 for values not above
// kLightRangeFloor.
constexpr float kLightMaxIntensity = 8.0f;
constexpr double kLightRangeFloor = 0.0001;
// Stored forms before version 6 held half the intensity; before version 3 no cookie size.
constexpr float kLightOldIntensityScale = 2.0f;
constexpr float kLightOldCookieSizeFromSpotAngle = 2.0f;

// The smallest renderable range of spot lights (also their smallest spot angle) and of point lights.
constexpr float kMinSpotLightExtent = 0.001f;
constexpr float kMinPointLightRange = 0.001f;

// Gathering: lights below kMinLightIntensity are not relevant; brightness weights green, red, blue.
constexpr float kMinLightIntensity = 0.001f;
constexpr float kBrightnessWeightGreen = 0.587f;
constexpr float kBrightnessWeightRed = 0.299f;
constexpr float kBrightnessWeightBlue = 0.114f;
// A shadowed light is preferred as the main light.
constexpr float kShadowBrightnessBonus = 16.0f;
// What a main-light candidate must exceed: the spot value of non-spot light blocks.
constexpr float kMainLightThreshold = -1.0f;
constexpr float kNearScale = 1.001f;
constexpr float kFarScale = 0.999f;
constexpr float kPointVolumeScale = 1.0f;
// A light just outside the view fades from kFadeBase at its edge to kFadeBase - 1 a radius further.
constexpr float kFadeBase = 1.0f;
