// The open numbers of the classic particle components in one place: defaults, clamps, the random
// scale and the small lengths below which a vector counts as zero.
#pragma once

#include <cstdint>

#include "foundation/math/random_helpers.h"

// The largest particle count of one emitter; 16249 is the last count at which one more may come.
constexpr int32_t kClassicMaxParticles = 16250;

// Emitter defaults.
constexpr float kClassicDefaultSize = 1.0f;
constexpr float kClassicDefaultLife = 5.0f;
constexpr float kClassicDefaultRate = 10.0f;
constexpr float kClassicDefaultInherit = 0.0f;
// A particle lives at most this long (seconds).
constexpr float kClassicMaxLife = 100000.0f;
// Added to a new particle's first life beside the frame's delta, so that the affector's step in the
// same update never kills a particle at birth.
constexpr float kClassicLifePad = 0.0001f;
// Frames shorter than this do not run the classic update.
constexpr float kClassicMinDelta = 0.00001f;
// The capacity target never asks for more than the particle limit.
constexpr float kClassicMaxTarget = static_cast<float>(kClassicMaxParticles);
// Added before truncating the capacity target outside burst mode (rounds a near-whole target up).
constexpr float kClassicTargetRound = 1.0f;
// The 23 random bits scaled onto [0, 1); the same scale as SharedRandomState's fractions.
constexpr float kClassicRandomScale = 1.0f / 8388608.0f;
// The range of a random start angle: the sphere sampler's full turn.
constexpr float kClassicAngleRange = kRandomFullTurn;
// Lengths (and squared lengths) at or below this count as zero.
constexpr float kClassicEpsilon = 0.00001f;
// Stored forms of version 1 kept the inherited velocity share a hundred times larger.
constexpr float kClassicInheritV1Divisor = 100.0f;
// The corners of an empty box.
constexpr float kClassicEmptyBoxValue = 1.0e30f;
// The shell sampler's radius exponent, the unit-ball sampler's.
constexpr float kShellExponent = kUnitBallRadiusExponent;

// Degrees and radians.
constexpr float kClassicDegreesToRadians = 0.017453292519943295f;
constexpr float kClassicRadiansToDegrees = 57.29577951308232f;

// Affector: the owner goes this many seconds after its emitter ran dry.
constexpr float kAffectorDestroyDelay = 0.0f;

// Collider defaults and the share of the particle size kept off a surface after a hit.
constexpr float kClassicDefaultBounce = 0.5f;
constexpr float kColliderRadiusFactor = 0.5f;

// Seeds of the four random streams, re-applied whenever the scene is replaced.
constexpr uint32_t kAffectorStreamSeed = 2;
constexpr uint32_t kVolumeStreamSeed = 3;
constexpr uint32_t kMeshStreamSeed = 4;
constexpr uint32_t kEmitterStreamSeed = 5;

// Renderer defaults: the stretch along the motion in particle sizes and the largest quad as a share
// of the view width at the particle's depth.
constexpr float kClassicDefaultStretchLength = 2.0f;
constexpr float kClassicDefaultMaxScreenSize = 0.25f;
// The bounds grow by this share of the largest particle size on every side: a quad's half
// diagonal, turned any way.
constexpr float kClassicBoundsPad = 0.75f;
// The tile table holds at most this many tiles (a 64 x 64 sheet, a 64 KiB table: every stored
// renderer builds its table on load, so stored values must not make each load a megabyte's work);
// with at most kClassicMaxTileCycles plays over a life the frame count still fits in 32 bits.
constexpr int64_t kClassicMaxTiles = 4096;
constexpr float kClassicMaxTileCycles = 32767.0f;
// The tile table's memory tag.
constexpr int32_t kMemoryTagClassicTiles = 18;

// Memory tag of the particle arrays.
constexpr int32_t kMemoryTagClassicParticles = 18;

// Class ids.
constexpr int32_t kClassIdClassicParticleAffector = 12;
constexpr int32_t kClassIdClassicVolumeEmitter = 15;
constexpr int32_t kClassIdClassicParticleRenderer = 26;
constexpr int32_t kClassIdClassicParticleCollider = 76;
constexpr int32_t kClassIdClassicMeshEmitter = 87;
constexpr int32_t kClassIdClassicParticleEmitter = 88;

// The frame-hook slot of the classic update.
constexpr int32_t kClassicParticleFrameHookSlot = 69;
