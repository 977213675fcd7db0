// Tuning constants of the crowd layer, each declared once with every role it serves, so that changing
// one value shows what else moves.
#pragma once

#include <cstdint>

// A squared horizontal distance. Roles: the corner drop threshold of AgentRoute::CollectCorners;
// also the arrival margin, the separation count threshold, the collision thresholds and the smallest
// relative speed that avoidance considers (in the crowd steps above the route).
inline constexpr float kCrowdCornerDropDistanceSq = 0.01f;

// The remaining-distance validity threshold: a cached remaining distance at or above it is valid.
// Also the no-move value of AgentRoute::AdvancePosition: a squared horizontal move equal to it is no
// move at all. The remaining-distance marker compares below it.
inline constexpr float kCrowdRemainingDistanceValidity = 0.0f;
inline constexpr float kCrowdRemainingDistanceMarker = -1.0f;

// A ray cast hit parameter T above which a shortcut by ray is taken.
inline constexpr float kCrowdRouteVisibilityThreshold = 0.01f;

// KH: scales the crowd's query extents in x and z. Also the slow-down radius factor and separation
// factor of steering, the extent factor of the neighbour grid's cell size, the overlap factor and
// edge-time factor of avoidance and the point-link travel speed factor.
inline constexpr float kCrowdKH = 2.0f;
// KV: scales the query extents in y.
inline constexpr float kCrowdKV = 1.5f;

// P-equal: responsibility and push weight between agents of equal priority. Also the topology interval
// (seconds between topology searches of one route) and the wall weight of avoidance.
inline constexpr float kCrowdPEqual = 0.5f;
// P-higher: responsibility and push weight towards an agent of higher priority. Also the minimum
// shortcut cost of steering, the minimum cell size and default inverse cell size of the neighbour
// grid, the fallback fraction of point-link phases and the upper clamp of segment parameters.
inline constexpr float kCrowdPHigher = 1.0f;

// The undetermined remaining distance (no route end known).
inline constexpr float kCrowdRemainingDistanceUndetermined = 3.4028235e38f;

// Far value: a very large float; the centre of an empty wall cache, also used by avoidance.
inline constexpr float kCrowdFarValue = 3.4028235e38f;

// The desired speed above which neighbour gathering knows the agent's direction (also the coincidence
// push magnitude of steering).
inline constexpr float kCrowdDirectionThreshold = 1.0e-4f;
// The wall cache is kept while the agent stays within range x this factor of where it was gathered.
inline constexpr float kCrowdWallRefreshFactor = 0.25f;

// The default avoidance horizon in seconds (also the fourth weight of the default avoidance preset).
inline constexpr float kCrowdDefaultHorizon = 2.5f;

// The coincidence push magnitude of collision resolution: the same stored value as the direction
// threshold above.
inline constexpr float kCrowdCoincidencePush = kCrowdDirectionThreshold;

// KS: the separation range of steering is radius x KS.
inline constexpr float kCrowdSeparationRangeFactor = 3.0f;
// KW: the push weight of separation, of agent-agent collision resolution and of the push out of an
// obstacle (depth x KW).
inline constexpr float kCrowdPushWeight = 0.7f;
// A squared horizontal distance below which a neighbour is too close to give a separation direction.
// Also the small value below which avoidance's horizon or speed limit counts as none.
inline constexpr float kCrowdMinSeparationDistanceSq = 1.0e-4f;

// H: the half factor of avoidance (edge centres and half lengths, the shrinking of the search radius,
// the half-step offset of odd rings, the mid-edge time scaling).
inline constexpr float kCrowdHalf = 0.5f;
// The small threshold of avoidance: zero-length edges, ray components that bound no slab, parallel
// wall crossings.
inline constexpr float kCrowdAvoidanceSmall = 1.0e-6f;
// A squared horizontal distance: a wall or a box edge this close to the agent is touching.
inline constexpr float kCrowdTouchDistanceSq = 1.0e-3f;
// K-time: keeps the time term of the avoidance penalty finite at tmin 0.
inline constexpr float kCrowdTimePenaltyBias = 0.1f;
// KL: the sideways lean of the first sampling centre, to the right of the desired velocity.
inline constexpr float kCrowdSideBias = 0.05f;
// K-admit: a candidate is admitted while its speed stays below the speed limit plus this.
inline constexpr float kCrowdAdmitSlack = 0.01f;
// The full turn in radians, divided among a ring's divisions.
inline constexpr float kCrowdFullTurn = 6.28318531f;
// The avoidance solver's fixed capacity per record kind.
inline constexpr int32_t kAvoidanceMaxRecords = 104;
// At most 1 + 7 divisions x 3 rings pattern points.
inline constexpr int32_t kAvoidanceMaxPatternPoints = 22;

// KT: an agent enters a point link within radius x KT of its entry; the lead-in towards the link start
// is at most radius x KT long.
inline constexpr float kCrowdLinkTriggerFactor = 1.0f;
// KA: the lead-in is at most this fraction of the link length.
inline constexpr float kCrowdLinkLeadInFactor = 0.25f;
