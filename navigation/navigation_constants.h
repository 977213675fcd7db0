// The tuning values of the navigation components and of the manager's queries. Several values have
// more than one job; each is declared once and the other names alias it, so that one change moves
// every role together.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "navigation/navigation_area_table.h"

// Size of an agent before scale; also the obstacle's default extent and a link's default width.
inline constexpr float kDefaultAgentRadius = 0.5f;
// An agent's height before scale: the same value as the default cost of area 2.
inline constexpr float kDefaultAgentHeight = kAreaTwoDefaultCost;
inline constexpr float kDefaultTopSpeed = 3.5f;
inline constexpr float kDefaultTurnRate = 120.0f;
inline constexpr float kDefaultAcceleration = 8.0f;
inline constexpr float kTopSpeedLimit = 1.0e6f;
// The smallest radius or height an agent keeps.
inline constexpr float kMinimumSize = 1.0e-5f;
// Below this squared speed an agent keeps its heading.
inline constexpr float kTurnThresholdSq = 1.0e-4f;
// turnRate is in degrees per second.
inline constexpr float kTurnRateFactor = 3.14159265358979f / 180.0f;
// Height fitted from renderer bounds: the top of the bounds times this factor.
inline constexpr float kHeightFitScale = 1.0f;

// The distance of a query that found nothing; also the agent's "heading not read yet" marker. It
// is no real heading or distance.
inline constexpr float kNoHitDistance = 3.4028235e38f;
inline constexpr float kUnsetMarker = kNoHitDistance;
inline constexpr Float3 kNoHitPosition = {kNoHitDistance, kNoHitDistance, kNoHitDistance};
// The normal of a miss and of every nearest-point hit; also an agent's desired velocity outside the
// crowd.
inline constexpr Float3 kDefaultHitNormal = {0.0f, 0.0f, 0.0f};
inline constexpr Float3 kDefaultVector = kDefaultHitNormal;

// The frame delta at which the agent step is skipped (a paused frame).
inline constexpr float kNoTimeStep = 0.0f;
// At most this many write-back jobs, about one per kAgentsPerWriteBackJob agents.
inline constexpr int32_t kMaxWriteBackJobs = 16;
inline constexpr int32_t kAgentsPerWriteBackJob = 10;
// The iterations one scripted path search may take.
inline constexpr int32_t kPlanPathIterations = 65535;

// Obstacles. How far an obstacle's shape may move before it counts as moved; the tolerance taken
// when the set one is too small to mean anything; the share of the tolerance that keeps a moving
// obstacle moving (smaller, so that slow drifting does not count as rest).
inline constexpr float kDefaultMoveTolerance = 0.1f;
inline constexpr float kFallbackMoveTolerance = 0.01f;
inline constexpr float kMovingToleranceFactor = 0.5f;
// A cylinder fitted to renderer bounds takes its radius and half height in steps of this.
inline constexpr float kFitCoarseStep = 0.05f;
inline constexpr Float3 kDefaultCylinderExtents = {kDefaultAgentRadius, 1.0f, kDefaultAgentRadius};
inline constexpr Float3 kDefaultBoxExtents = {kDefaultAgentRadius, kDefaultAgentRadius, kDefaultAgentRadius};
inline constexpr Float3 kDefaultScaleVector = {1.0f, 1.0f, 1.0f};
