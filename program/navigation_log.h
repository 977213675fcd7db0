// The sample agent of the loaded scene in the log: once the agent "Walker" stands on the mesh, it is
// sent to the transform "WalkerGoal" and the route found to it is logged (polygons, status, corners);
// every 30th frame its position, corner count and remaining distance; its arrival once. Each tile of
// a loaded surface that is replaced by a carved one is logged once per carving, with the obstacle
// named "Crate" when it stands on the tile (the carver itself reports nothing).
#pragma once

#include <cstdint>

constexpr uint64_t kNavigationLogInterval = 30;
// Walker has arrived when it is this close to its goal on the ground plane.
constexpr float kNavigationArrivalDistance = 0.5f;

void LogNavigationAgents(uint64_t frame);
