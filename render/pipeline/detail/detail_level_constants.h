// The fixed values of detail-level selection: the level limit, the fade tags kept in the band-width
// slots, the recompute interval, the default fade time, the constants of the per-renderer fade
// weight, and the impostors' angle unit. Kept in one place so that the manager, the weight function
// and the impostors agree.
#pragma once

#include <cstdint>

constexpr int32_t kMaxDetailLevels = 8;

// Fade modes of a group.
constexpr int32_t kDetailLevelFadeNone = 0;
constexpr int32_t kDetailLevelFadeCrossFade = 1;
constexpr int32_t kDetailLevelFadeBandProgress = 2;

// Tags stored in a fade slot in place of a band width. They are told by bit pattern only: the band
// progress tag is negative zero, which compares equal to 0 as a float.
constexpr uint32_t kFadeTagBandProgress = 0x80000000u;
constexpr uint32_t kFadeTagAnimated = 0x80000001u;
constexpr uint32_t kFadeTagAnimatedBothWays = 0x80000003u;

// Seconds an animated cross-fade takes (and the age at which a camera's state is dropped).
constexpr float kDefaultDetailFadeDuration = 0.5f;
// A camera asking again sooner than this gets its previous answer.
constexpr double kDetailLevelMinimumInterval = 0.001;
// World sizes this close to 0 get no fading.
constexpr float kDetailLevelZeroSizeEpsilon = 1e-6f;
// Band widths at or below this give no cross-fade band.
constexpr float kDetailLevelMinimumFadeWidth = 1e-4f;

// The per-renderer weight: band progress reaches shaders as a non-positive number, cut to 0 above
// kDetailFadeProgressBound; two-level weights are kept off the exact ends so that a dithered shader
// never draws a level fully invisible nor hides the partner's pixels completely.
constexpr float kDetailFadeProgressBound = -0.0001f;
constexpr float kDetailFadeSplit = 0.5f;
constexpr float kDetailFadeLowBelow = 0.0001f;
constexpr float kDetailFadeLowValue = 0.0f;
constexpr float kDetailFadeLowAbove = 0.9999f;
constexpr float kDetailFadeLowTop = 1.0f;
constexpr float kDetailFadeHighBelow = 0.0001f;
constexpr float kDetailFadeHighAbove = 0.9999f;
constexpr float kDetailFadeHighTop = 1.0f;
// The weight of a node whose renderer belongs to no group.
constexpr float kDetailFadeDefaultWeight = 0.0f;

// Impostors, the last level of many groups: their view angle is measured like the two-argument arc
// tangent, one full turn being 2 pi; views of older data flagged as mirrored keep that state as
// rectangles of negative size.
constexpr float kImpostorFullTurn = 6.28318530717958647692f;
constexpr float kImpostorFlaggedViewScale = -1.0f;
// The vertical of the impostors' camera basis, and how short forward x up may be before the
// camera's own right axis is used instead (a camera looking straight up or down).
constexpr float kImpostorWorldUp[3] = {0.0f, 1.0f, 0.0f};
constexpr float kImpostorDegenerateLength = 1e-5f;
// Instances of one impostor draw: every generated index must fit 16 bits; one geometry job per
// this many instances.
constexpr int32_t kImpostorIndexLimit = 65535;
constexpr int32_t kImpostorInstancesPerJob = 512;
