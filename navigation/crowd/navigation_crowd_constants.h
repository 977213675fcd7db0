// Tuning constants of the crowd layer, each declared once with every role it serves, so that changing
// one value shows what else moves.
#pragma once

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
