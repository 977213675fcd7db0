// The open constants of the collision, size scaling and age velocity modules, in one place so that
// a value that serves several roles is changed once.
#pragma once

#include <cstdint>

// ---- Collision -----------------------------------------------------------------------------------------
constexpr int32_t kCollideWithPlanes = 0;
constexpr int32_t kCollideWithWorld = 1;
constexpr int32_t kCollisionWorld3D = 0;
constexpr int32_t kCollisionWorld2D = 1;
constexpr int32_t kCollisionPlaneSlots = 6;
constexpr int32_t kCollisionModuleVersion = 3;
// A particle faster than this after a hit dies; high enough that only runaway particles do.
constexpr float kDefaultMaxSurvivalSpeed = 10000.0f;
constexpr float kDefaultCacheCellSize = 1.0f;
constexpr float kMaxRestitutionScalar = 2.0f;
// Also the radius factor older data colliding with the 3D world is given.
constexpr float kMinSizeToRadiusFactor = 0.0001f;
// A particle's size is its diameter: its radius is half of it.
constexpr float kSizeToRadius = 0.5f;
constexpr float kCacheRayFactor = 2.0f;
// Caps the inverse length of a motion, so a particle at rest gets a zero direction.
constexpr float kMaxInverseLength = 1.0e10f;
constexpr float kBasisEpsilon = 1.0e-6f;
constexpr float kCollisionNormalEpsilon = 1.0e-6f;
// A normal speed that marks a particle as sliding on the plane (none: only exact 0 is excluded).
constexpr float kExcludedNormalSpeed = -0.0f;
// The plane of a transform is its local xz plane: the normal is its up axis.
constexpr float kPlaneAxis[3] = {0.0f, 1.0f, 0.0f};
constexpr float kMinNormalMotion = 1.0e-6f;
// A killed particle's age: past the end of life, so the core removes it.
constexpr float kKillMargin = 0.0001f;
constexpr float kChildEmitterHitTime = 0.0f;
constexpr int32_t kInitialHitCapacity = 32;
// Per-hit arrays up to this many bytes (with the alignment slack) live on the stack.
constexpr int32_t kHitArrayStackBytes = 1999;

// ---- Size scaling --------------------------------------------------------------------------------------
// The narrowest speed range: keeps the speed mapping's division finite.
constexpr double kMinSpeedSpan = 0.01;
// The seed offsets of the per-particle fractions (2368504881 = -1926462415, 4085612399 = -209354897
// modulo 2^32); the one-particle and the four-lane paths use the same offsets, so both give a
// particle the same fraction.
constexpr uint32_t kLifetimeSizeSeedOffset = 2368504881u;
constexpr uint32_t kSpeedSizeSeedOffset = 4085612399u;

// ---- Age velocity -----------------------------------------------------------------------------------------
constexpr uint32_t kAgeVelocitySeedOffset = 0x2545F491u;

// ---- Frame atlas ------------------------------------------------------------------------------------------
// The largest progress and start of the sheet, also the progress's default scale: just below 1, so
// that a particle at the end of its life shows the last tile, not the first again.
constexpr float kMaxFrameFraction = 0.9999f;
// The start curve is read at this curve time (its fraction picks between the two values).
constexpr float kFirstFrameTime = 0.0f;
// The seed offsets of the start, progress and row fractions.
constexpr uint32_t kFrameStartSeedOffset = 0x7A3C1E59u;
constexpr uint32_t kFrameProgressSeedOffset = 0x1F6B2D83u;
constexpr uint32_t kFrameRowSeedOffset = 0xC4E8A917u;

// ---- Trail ------------------------------------------------------------------------------------------------
constexpr float kDefaultMinPointDistance = 0.1f;
constexpr float kNormalizedAgeFactor = 1.0f;
// The seed offsets of a particle's point-lifetime and take-part fractions (2327835488 is
// -1967131808 modulo 2^32).
constexpr uint32_t kTrailLifetimeSeedOffset = 884714267u;
constexpr uint32_t kTrailRatioSeedOffset = 2327835488u;
// Rings double only up to this many points each; a full ring at the cap gives up its oldest point
// for the new one, so long-lived points cannot grow the storage without bound.
constexpr uint32_t kMaxTrailRingCapacity = 256;

// ---- Trigger ----------------------------------------------------------------------------------------------
constexpr int32_t kTriggerIgnore = 0;
constexpr int32_t kTriggerKill = 1;
constexpr int32_t kTriggerCallback = 2;
constexpr int32_t kTriggerColliderSlots = 6;
// The event lists of the particle buffer the reactions append to.
constexpr int32_t kTriggerListInside = 0;
constexpr int32_t kTriggerListOutside = 1;
constexpr int32_t kTriggerListEntered = 2;
constexpr int32_t kTriggerListExited = 3;
// A killed particle's normalised age: past the end of life and below the freezing clamp, so the
// core removes it.
constexpr float kTriggerKillAge = 1.5f;

// ---- Child emitters ---------------------------------------------------------------------------------------
constexpr int16_t kSubEmitterModuleVersion = 2;
// The parent's age past a birth child's window start (seconds) from which it emits for the child:
// the window's own start.
constexpr float kWindowLead = 0.0f;
