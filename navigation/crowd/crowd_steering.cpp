/*
 * Steers one range of active agents per call, turning route corners into a velocity and then into
 * a new position on the mesh. Data flows through the agent's own fields: corners and
 * RemainingDistance feed DesiredVelocity, separation adjusts it, avoidance turns it into
 * NewVelocity, and integration moves Velocity towards that and moves Position. Separation and
 * avoidance read Position, Velocity, Params and neighbour lists of agents in other ranges, so each
 * writes just a velocity field that the same pass never reads from others. ApplyPendingArrivals
 * must follow ComputeDesiredVelocities, and UpdateObservedVelocities must follow
 * IntegrateVelocities, because each finishes state the earlier one left half done.
 */
#include "navigation/crowd/crowd_steering.h"

#include <cmath>
#include <cstring>

#include "navigation/crowd/navigation_crowd_constants.h"

namespace {

// Ignores height, so points on different floors at the same x and z count as touching.
float HorizontalDistanceSq(const float* a, const float* b) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return dx * dx + dz * dz;
}

float Distance3(const float* a, const float* b) {
  const float dy = b[1] - a[1];
  return std::sqrt(HorizontalDistanceSq(a, b) + dy * dy);
}

float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Moves v towards target by at most maxChange.
void StepTowards(float* v, const float* target, float maxChange) {
  // The step limits the length of the whole 3D change, not each axis. From rest towards (3, 0, 4)
  // with maxChange 1, the length is 5, the scale 0.2 and the result (0.6, 0, 0.8).
  const float d[3] = {target[0] - v[0], target[1] - v[1], target[2] - v[2]};
  const float length = Length3(d);
  // Copying the target lands on it exactly without overshoot, and also keeps a zero difference
  // away from the division below.
  if (length <= maxChange) {
    std::memcpy(v, target, sizeof(float) * 3);
    return;
  }
  const float scale = maxChange / length;
  for (int k = 0; k < 3; ++k) v[k] += d[k] * scale;
}

float RayPathCost(const NavigationQuery& query, NavigationPolygonRef start, const float* from, const float* to,
                  const PolygonFilter& filter) {
  NavigationRaycastHit hit;
  // A failed cast costs 0. In the corner comparison, a failed leg through the first corner
  // therefore lowers that side's sum and makes the shortcut less likely.
  if (NavigationFailed(query.CastRay(start, from, to, filter, &hit, nullptr, nullptr, 0))) return 0.0f;
  return hit.PathCost;
}

// The route's position stays on the target until the pending stop is applied.
void Arrive(SimulatedAgent& agent) {
  // With the speed at zero, the caller's final lines also write a zero desired velocity. Position
  // and Velocity are left alone here and wait for ApplyPendingArrivals.
  agent.DesiredSpeed = 0.0f;
  agent.Route.CollapseToTarget();
  agent.Walls.Reset();
  agent.Flags |= kAgentArrivalChangedSpeed | kAgentArrivalPending;
}

}  // namespace

// A numerically larger priority is the one that gets yielded to: own 3 against other 5 gives
// kCrowdPHigher, while own 5 against other 3 gives 0, so that neighbour has no push on this agent.
float CrowdPriorityWeight(uint8_t own, uint8_t other) {
  if (own == other) return kCrowdPEqual;
  return other > own ? kCrowdPHigher : 0.0f;
}

float RouteCornerLength(const float* position, int32_t cornerCount, const uint8_t* cornerFlags,
                        const float (*cornerPositions)[3], const SimulatedAgent& agent) {
  if (cornerCount > 0) {
    // Without the end flag the collected corners cover only the start of the route, so their sum
    // would understate the distance.
    if ((cornerFlags[cornerCount - 1] & kPathCornerEnd) == 0) return kCrowdRemainingDistanceUndetermined;
    // Legs are measured in 3D from the agent through each corner: from the origin through (3, 0,
    // 4) to (3, 0, 10) is 5 + 6 = 11.
    float total = 0.0f;
    const float* from = position;
    for (int32_t i = 0; i < cornerCount; ++i) {
      total += Distance3(from, cornerPositions[i]);
      from = cornerPositions[i];
    }
    return total;
  }
  // With no corners, a straight line is accepted only when the route has a single polygon; longer
  // or empty routes stay undetermined.
  if (agent.Route.Count == 1) return Distance3(position, agent.Route.Target);
  return kCrowdRemainingDistanceUndetermined;
}

// Refreshes corners and remaining distance for moving agents, then tries to straighten the route
// with rays. The stored corners and distance are the ones collected before any shortcut, so a
// shortcut made here shows up only at the next collection.
void UpdateCornersForRange(const CrowdJobRange& range, const CrowdSharedView& shared, NavigationQuery* query) {
  if (query == nullptr || query->Mesh == nullptr) return;
  for (int32_t i = 0; i < range.Count; ++i) {
    // Active holds slot numbers. Agents and filters are both indexed by slot, not by the position
    // i within the range.
    const int32_t slot = range.Active[i];
    SimulatedAgent& agent = range.Agents[slot];
    if (agent.State != kAgentMoving) continue;
    AgentRoute& route = agent.Route;
    const NavigationStatus status = route.CollectCorners(&agent.CornerPositions[0][0], agent.CornerFlags,
                                                         agent.CornerPolygons, &agent.CornerCount,
                                                         kCrowdMaxCorners, *query);
    agent.RemainingDistance =
        RouteCornerLength(agent.Position, agent.CornerCount, agent.CornerFlags, agent.CornerPositions, agent);
    const PolygonFilter& filter = shared.Filters[slot];
    if (agent.CornerCount == 0) continue;
    if (agent.CornerCount == 1) {
      // A lone corner from a partial result marks the route invalid instead of trying to shorten
      // it.
      if ((status & kNavigationPartialResult) != 0) {
        route.SetValid(false);
        continue;
      }
      if (HorizontalDistanceSq(route.Position, agent.CornerPositions[0]) >= kCrowdCornerDropDistanceSq)
        route.ShortcutByRay(agent.CornerPositions[0], *query, filter);
      continue;
    }
    const float* first = agent.CornerPositions[0];
    const float* second = agent.CornerPositions[1];
    // A second corner this close to the route position leaves nothing worth cutting, so the three
    // ray casts are skipped.
    if (HorizontalDistanceSq(route.Position, second) < kCrowdCornerDropDistanceSq) continue;
    const float a = RayPathCost(*query, route.First(), route.Position, second, filter);
    const float b = RayPathCost(*query, route.First(), route.Position, first, filter);
    const float c = RayPathCost(*query, agent.CornerPolygons[0], first, second, filter);
    // The minimum shortcut cost is the stored P-higher value.
    if (a < kCrowdPHigher) continue;
    // Goes straight to the second corner only if that is strictly cheaper than passing through the
    // first. Costs of 5 direct against 3 + 4 take the shortcut; 7 against 3 + 4 does not.
    if (a < b + c) route.ShortcutByRay(second, *query, filter);
  }
}

// Sets the desired speed and a horizontal desired velocity towards the first corner, or towards
// the route target when there are no corners. Returns how many agents arrived, each of which still
// needs ApplyPendingArrivals.
int32_t ComputeDesiredVelocities(const CrowdJobRange& range, const CrowdSharedView& shared, float dt) {
  (void)shared;
  int32_t arrivals = 0;
  for (int32_t i = 0; i < range.Count; ++i) {
    SimulatedAgent& agent = range.Agents[range.Active[i]];
    agent.Flags &= static_cast<uint8_t>(~kAgentArrivalChangedSpeed);
    if (agent.State != kAgentMoving) {
      agent.DesiredSpeed = 0.0f;
      agent.DesiredVelocity[0] = agent.DesiredVelocity[1] = agent.DesiredVelocity[2] = 0.0f;
      continue;
    }
    const AgentRoute& route = agent.Route;
    const AgentMotionParams& params = agent.Params;
    float d[2] = {0.0f, 0.0f};
    if (agent.CornerCount > 0) {
      d[0] = agent.CornerPositions[0][0] - agent.Position[0];
      d[1] = agent.CornerPositions[0][2] - agent.Position[2];
    } else if (route.Count > 0) {
      d[0] = route.Target[0] - agent.Position[0];
      d[1] = route.Target[2] - agent.Position[2];
    }
    const float dLength = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // Standing exactly on the aim point leaves the direction at zero instead of dividing by zero.
    if (dLength != 0.0f) {
      d[0] /= dLength;
      d[1] /= dLength;
    }
    float speed = (agent.Flags & kAgentStopped) != 0 ? 0.0f : params.MaxSpeed;
    if (params.StoppingDistance > agent.RemainingDistance && (agent.CornerCount > 0 || route.Count > 1)) speed = 0.0f;
    agent.DesiredSpeed = speed;
    if ((params.UpdateFlags & kAgentUpdateArrival) != 0) {
      const float slowRadius = params.Radius * kCrowdKH;
      const float v = Length3(agent.Velocity);
      // Stays null when the last collected corner is not the route's end. The distance to the end
      // is then unknown, reach equals slowRadius, and neither arrival nor braking can trigger.
      const float* end = nullptr;
      if (agent.CornerCount == 0)
        end = route.Target;
      else if ((agent.CornerFlags[agent.CornerCount - 1] & kPathCornerEnd) != 0)
        end = agent.CornerPositions[agent.CornerCount - 1];
      const float endDistance = end != nullptr ? std::sqrt(HorizontalDistanceSq(agent.Position, end)) : 0.0f;
      const float reach = end != nullptr && endDistance < slowRadius ? endDistance : slowRadius;
      const float step = v * dt;
      // Arrives when this step would cover what is left inside the slow radius. At speed 3 with dt
      // 0.1 the step is 0.3, so an end 0.25 away counts as reached.
      if (step + kCrowdCornerDropDistanceSq > reach && reach < slowRadius) {
        Arrive(agent);
        ++arrivals;
      } else if (step > slowRadius) {
        // Here the end is outside the slow radius or unknown, but a step longer than that radius
        // can still pass over a known end, which would otherwise be overshot.
        if (end != nullptr && step > endDistance) {
          Arrive(agent);
          ++arrivals;
        }
      } else if (reach < slowRadius && v * slowRadius > params.MaxSpeed * reach) {
        // Braking starts once speed is above a linear ramp that falls to zero at the end: with
        // slowRadius 2, MaxSpeed 4 and reach 1, above speed 2. The cut grows with the square of
        // the speed; for v 2, dt 0.1 and reach * kCrowdKH equal to 1, the new speed is 2 - 0.4 =
        // 1.6.
        agent.DesiredSpeed = v - v * v * dt / (reach * kCrowdKH);
        agent.Walls.Reset();
        agent.Flags |= kAgentArrivalChangedSpeed;
      }
    }
    agent.DesiredVelocity[0] = d[0] * agent.DesiredSpeed;
    agent.DesiredVelocity[1] = 0.0f;
    agent.DesiredVelocity[2] = d[1] * agent.DesiredSpeed;
  }
  return arrivals;
}

void ApplyPendingArrivals(const CrowdJobRange& range) {
  for (int32_t i = 0; i < range.Count; ++i) {
    SimulatedAgent& agent = range.Agents[range.Active[i]];
    if ((agent.Flags & kAgentArrivalPending) == 0) continue;
    // Clearing the flag makes the stop apply once; a second call does nothing until steering
    // reports another arrival.
    agent.Flags &= static_cast<uint8_t>(~kAgentArrivalPending);
    std::memcpy(agent.Position, agent.Route.Position, sizeof(float) * 3);
    agent.Velocity[0] = agent.Velocity[1] = agent.Velocity[2] = 0.0f;
  }
}

// Adds the average push away from nearby agents to the desired velocity of moving agents.
// Obstacles are skipped, since their ids start at ActiveAgentCount.
void SeparateDesiredVelocities(const CrowdJobRange& range, const CrowdSharedView& shared) {
  for (int32_t i = 0; i < range.Count; ++i) {
    SimulatedAgent& agent = range.Agents[range.Active[i]];
    if (agent.State != kAgentMoving) continue;
    const float reach = agent.Params.Radius * kCrowdSeparationRangeFactor;
    float sum[2] = {0.0f, 0.0f};
    float count = 0.0f;
    for (int32_t k = 0; k < agent.NeighbourCount; ++k) {
      const int32_t id = agent.Neighbours[k].Id;
      if (id >= shared.ActiveAgentCount) continue;
      const SimulatedAgent& other = shared.Agents[shared.ActiveAgents[id]];
      const float dx = agent.Position[0] - other.Position[0], dz = agent.Position[2] - other.Position[2];
      const float distSq = dx * dx + dz * dz;
      // The lower bound keeps nearly coincident agents, which have no usable direction, out of the
      // division by dist.
      if (distSq < kCrowdMinSeparationDistanceSq || distSq > reach * reach) continue;
      const float dist = std::sqrt(distSq);
      const float t = dist / reach;
      // Dividing by dist turns dx and dz into a unit direction. The push fades with the square of
      // the distance and reaches zero at reach: halfway out, t is 0.5 and the factor is 0.75.
      const float w = CrowdPriorityWeight(agent.Params.Priority, other.Params.Priority) * kCrowdKH * (1.0f - t * t) *
                      kCrowdPushWeight / dist;
      sum[0] += dx * w;
      sum[1] += dz * w;
      // Neighbours with weight 0 are counted too, so they dilute the average push.
      count += 1.0f;
    }
    if (!(count > kCrowdCornerDropDistanceSq)) continue;
    float* dv = agent.DesiredVelocity;
    dv[0] += sum[0] / count;
    dv[2] += sum[1] / count;
    const float lengthSq = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
    const float speedSq = agent.DesiredSpeed * agent.DesiredSpeed;
    if (lengthSq > speedSq) {
      // The scale is a ratio of squares: length 4 against a desired speed of 2 gives 0.25 and a
      // final length of 1. A desired speed of 0 cancels the push entirely, so stopped agents are
      // not set moving by it.
      const float scale = speedSq / lengthSq;
      for (int k = 0; k < 3; ++k) dv[k] *= scale;
    }
  }
}

void AvoidForRange(const CrowdJobRange& range, const CrowdSharedView& shared, AvoidanceSolver& solver) {
  // Neighbour ids are positions in the shared active list, so range.Active must point into that
  // same array for self to match them.
  const int32_t firstActive = static_cast<int32_t>(range.Active - shared.ActiveAgents);
  for (int32_t i = 0; i < range.Count; ++i) {
    const int32_t self = firstActive + i;
    SimulatedAgent& agent = range.Agents[range.Active[i]];
    if (agent.State == kAgentOnPointLink) continue;
    const AgentMotionParams& params = agent.Params;
    if ((params.UpdateFlags & kAgentUpdateAvoidance) == 0) {
      std::memcpy(agent.NewVelocity, agent.DesiredVelocity, sizeof(float) * 3);
      continue;
    }
    solver.Begin(agent.Position, params.Radius, params.Height);
    for (int32_t k = 0; k < agent.NeighbourCount; ++k) {
      const int32_t id = agent.Neighbours[k].Id;
      if (id < shared.ActiveAgentCount) {
        const SimulatedAgent& other = shared.Agents[shared.ActiveAgents[id]];
        float weight = CrowdPriorityWeight(params.Priority, other.Params.Priority);
        bool mutual = false;
        for (int32_t m = 0; m < other.NeighbourCount && !mutual; ++m) mutual = other.Neighbours[m].Id == self;
        // If the other agent does not list this one as a neighbour, it will not steer around it.
        // This agent then takes the kCrowdPHigher weight whatever the priorities say.
        if (!mutual) weight = kCrowdPHigher;
        solver.AddAgentCircle(other.Position, other.Params.Radius, weight, other.Velocity);
        continue;
      }
      // Ids past the active agents continue into the active obstacles: with 10 active agents, id
      // 12 is active obstacle 2.
      const int32_t index = id - shared.ActiveAgentCount;
      if (index >= shared.ActiveObstacleCount) continue;
      const CrowdObstacle& o = shared.Obstacles[shared.ActiveObstacles[index]];
      if (o.Kind == kObstacleCylinder)
        solver.AddCylinderObstacle(o.Position, o.Extents, o.Axis1, o.Velocity);
      else if (o.Kind == kObstacleBox)
        solver.AddBoxObstacle(o.Position, o.Extents, o.Axis0, o.Axis1, o.Axis2, o.Velocity);
    }
    for (int32_t k = 0; k < agent.Walls.Count; ++k)
      solver.AddWallSegment(agent.Walls.Segments[k].Start, agent.Walls.Segments[k].End);
    // The crowd holds five presets; an index outside them falls back to preset 0.
    const AvoidancePreset& preset = shared.Presets[params.PresetIndex < 5 ? params.PresetIndex : 0];
    solver.SampleVelocity(agent.Velocity, agent.DesiredVelocity, params.Radius, params.Height, agent.DesiredSpeed,
                          agent.NewVelocity, shared.Horizon, preset);
  }
}

void IntegrateVelocities(const CrowdJobRange& range, float dt) {
  for (int32_t i = 0; i < range.Count; ++i) {
    SimulatedAgent& agent = range.Agents[range.Active[i]];
    // ObservedVelocity temporarily holds the position before the move, until
    // UpdateObservedVelocities turns it into a velocity. It is stored before the point-link check
    // because that later pass converts every agent in the range.
    std::memcpy(agent.ObservedVelocity, agent.Position, sizeof(float) * 3);
    if (agent.State == kAgentOnPointLink) continue;
    // Position moves with the velocity from before this step's change; the new velocity takes
    // effect at the next integration.
    for (int k = 0; k < 3; ++k) agent.Position[k] += agent.Velocity[k] * dt;
    const float maxChange = agent.Params.MaxAcceleration * dt;
    if ((agent.Flags & kAgentArrivalChangedSpeed) == 0) {
      StepTowards(agent.Velocity, agent.NewVelocity, maxChange);
      continue;
    }
    const float* dv = agent.DesiredVelocity;
    const float* v = agent.Velocity;
    // An agent braking for arrival follows DesiredVelocity and ignores the avoidance result.
    // Slowing down applies at once, without the acceleration limit, so it does not overrun the
    // target; speeding up remains limited.
    if (dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2] <= v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) {
      std::memcpy(agent.Velocity, dv, sizeof(float) * 3);
      std::memcpy(agent.NewVelocity, dv, sizeof(float) * 3);
      continue;
    }
    StepTowards(agent.Velocity, dv, maxChange);
    std::memcpy(agent.DesiredVelocity, agent.Velocity, sizeof(float) * 3);
    std::memcpy(agent.NewVelocity, agent.Velocity, sizeof(float) * 3);
  }
}

// Constrains the integrated positions to the mesh through the route, then copies the route's
// position back so the two agree. Corners and distance are collected again because the agent has
// moved.
void MoveAlongSurfaceForRange(const CrowdJobRange& range, const CrowdSharedView& shared, NavigationQuery* query) {
  if (query == nullptr || query->Mesh == nullptr) return;
  for (int32_t i = 0; i < range.Count; ++i) {
    const int32_t slot = range.Active[i];
    SimulatedAgent& agent = range.Agents[slot];
    if (agent.State == kAgentOnPointLink) {
      // A traversing agent is not moved along the surface here, so any distance computed earlier
      // would be stale.
      agent.RemainingDistance = kCrowdRemainingDistanceUndetermined;
      continue;
    }
    AgentRoute& route = agent.Route;
    route.AdvancePosition(agent.Position, *query, shared.Filters[slot]);
    std::memcpy(agent.Position, route.Position, sizeof(float) * 3);
    // An idle agent has no path to keep, so its route restarts at its current first polygon and
    // position.
    if (agent.State == kAgentIdle) route.Reset(route.First(), agent.Position);
    route.CollectCorners(&agent.CornerPositions[0][0], agent.CornerFlags, agent.CornerPolygons, &agent.CornerCount,
                         kCrowdMaxCorners, *query);
    agent.RemainingDistance =
        RouteCornerLength(agent.Position, agent.CornerCount, agent.CornerFlags, agent.CornerPositions, agent);
  }
}

// Turns the saved start position into the velocity actually achieved after mesh constraints: x
// going from 1.0 to 1.2 in 0.1 seconds gives 2. It must run once per integration, as a second call
// would treat a velocity as a position. A dt of zero or less gives zero velocity.
void UpdateObservedVelocities(const CrowdJobRange& range, float dt) {
  const float inverse = dt > 0.0f ? 1.0f / dt : 0.0f;
  for (int32_t i = 0; i < range.Count; ++i) {
    SimulatedAgent& agent = range.Agents[range.Active[i]];
    for (int k = 0; k < 3; ++k) agent.ObservedVelocity[k] = (agent.Position[k] - agent.ObservedVelocity[k]) * inverse;
  }
}
