// The property names of a clip's transform tracks, shared by the clip's curve editing and the clip
// player's binding: each track kind has a stored name and a script name. Component curves append
// one component letter (x, y, z, and w for rotations) to either name.
#pragma once

#include "foundation/math/vector_math.h"

inline constexpr char kRotationName[] = "xformRotation";
inline constexpr char kRotationScriptName[] = "transform.rotation";
inline constexpr char kEulerName[] = "xformEuler";
inline constexpr char kEulerScriptName[] = "transform.euler";
inline constexpr char kPositionName[] = "xformPosition";
inline constexpr char kPositionScriptName[] = "transform.position";
inline constexpr char kScaleName[] = "xformScale";
inline constexpr char kScaleScriptName[] = "transform.scale";

// The value of the components a merged curve does not set: vector A for Euler-angle and position
// tracks (also the clip's initial bounds), vector B for scale tracks; rotations take 0.
inline constexpr Float3 kClipDefaultVectorA{0, 0, 0};
inline constexpr Float3 kClipDefaultVectorB{1, 1, 1};
