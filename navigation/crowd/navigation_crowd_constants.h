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
