// The crowd's per-agent movement steps over one job range: next corners with visible shortcuts, the
// desired velocity with arrival and separation, avoidance, integration under the acceleration limit,
// the slide along the surface and the achieved velocity. Each writes only the agents of its range.
#pragma once

#include <cstdint>

#include "navigation/crowd/crowd_simulation.h"

// The 3D length of the way through the corners when the last one ends the route; without corners the
// distance to the target when the route has one polygon; else the undetermined distance.
float RouteCornerLength(const float* position, int32_t cornerCount, const uint8_t* cornerFlags,
                        const float (*cornerPositions)[3], const SimulatedAgent& agent);

void UpdateCornersForRange(const CrowdJobRange& range, const CrowdSharedView& shared, NavigationQuery* query);
// Direction, desired speed and arrival. An arriving agent's stop on its target is left pending, since
// other ranges may be gathering neighbours from its position and velocity at the same time; returns
// how many are pending.
int32_t ComputeDesiredVelocities(const CrowdJobRange& range, const CrowdSharedView& shared, float dt);
// Places the range's pending arrivals on their targets, at rest.
void ApplyPendingArrivals(const CrowdJobRange& range);
// Separation from neighbour agents and the final squared-ratio scaling; a pass of its own so that it
// reads every neighbour after arrival has placed it, whatever the job split.
void SeparateDesiredVelocities(const CrowdJobRange& range, const CrowdSharedView& shared);
void AvoidForRange(const CrowdJobRange& range, const CrowdSharedView& shared, AvoidanceSolver& solver);
void IntegrateVelocities(const CrowdJobRange& range, float dt);
void MoveAlongSurfaceForRange(const CrowdJobRange& range, const CrowdSharedView& shared, NavigationQuery* query);
void UpdateObservedVelocities(const CrowdJobRange& range, float dt);

// The weight of a neighbour agent by priority bytes: P-equal, P-higher when the other's is higher, 0.
float CrowdPriorityWeight(uint8_t own, uint8_t other);
