// Writes a clip's compiled form from dense samples: the blob holds frames of curveCount floats at
// sampleRate from time 0 to the last frame, and the clip's curve bindings are the keys given (each
// key takes as many curves as its channel has outputs, in order).
#pragma once

#include <cstdint>
#include <vector>

#include "animation/clips/clip_asset.h"

// The key of a transform channel of the node at pathHash (0: the animated root). A rotation key takes
// four curves (x, y, z, w), a position three.
AnimationBindingKey TransformCurveKey(uint32_t pathHash, uint32_t channel);

// False (reported, the clip left without blob) when an allocation is refused or the frames do not
// fill whole frames of curveCount.
bool WriteSampledClip(ClipAsset& clip, const std::vector<AnimationBindingKey>& keys, uint32_t curveCount,
                      const std::vector<float>& frames, float sampleRate);
