// Velocity sampling avoidance: the velocities an agent may try are laid out in rings and divisions
// round a centre, scored by how far they stray from the desired and current velocities and how soon
// they hit something, and the pattern is re-centred on the best and shrunk for a few passes. Nearby
// agents are moving circles, obstacles circles and moving edges, walls static segments. Planar in x/z.
#pragma once

#include <cstdint>

#include "navigation/crowd/navigation_crowd_constants.h"

struct AvoidancePreset {
  float VelocityBias;
  float DesiredWeight;
  float CurrentWeight;
  float TimeWeight;
  uint8_t Divisions;
  uint8_t Rings;
  uint8_t Depth;
  uint8_t Spare;
};

struct AvoidanceCircle {
  float PositionX, PositionZ;
  float VelocityX, VelocityZ;
  float Radius;
  float Weight;
};

struct AvoidanceWall {
  float StartX, StartZ;
  float EndX, EndZ;
  float Weight;
  uint8_t Touching;
};

struct AvoidanceMovingEdge {
  float StartX, StartZ;
  float EndX, EndZ;
  float VelocityX, VelocityZ;
  float CentreX, CentreZ;
  float DirectionX, DirectionZ;
  float HalfLength;
  float Radius;
  float Weight;
};

// Fixed capacity: records beyond kAvoidanceMaxRecords of a kind are dropped, and sampling never
// allocates, so a job keeps one on its stack.
struct AvoidanceSolver {
  AvoidanceCircle Circles[kAvoidanceMaxRecords];
  AvoidanceWall Walls[kAvoidanceMaxRecords];
  AvoidanceMovingEdge Edges[kAvoidanceMaxRecords];
  AvoidancePreset Preset;
  float Position[3];
  float Radius;
  float Height;
  float Horizon;
  float InverseHorizon;
  float InverseSpeedLimit;
  int32_t CircleCount;
  int32_t WallCount;
  int32_t EdgeCount;

  // Through the navigation memory hooks; null when the allocation fails.
  static AvoidanceSolver* Create();
  static void Destroy(AvoidanceSolver* solver);
  void Reset();
  void Begin(const float* position, float radius, float height);
  void AddAgentCircle(const float* position, float radius, float weight, const float* velocity);
  void AddCylinderObstacle(const float* centre, const float* extents, const float* axis, const float* velocity);
  void AddBoxObstacle(const float* centre, const float* extents, const float* axis0, const float* axis1,
                      const float* axis2, const float* velocity);
  void AddWallSegment(const float* start, const float* end);
  void Prepare(float speedLimit, float horizon, const AvoidancePreset& preset);
  // v, vcur and vdes are x/z pairs, position the agent's x/z.
  float EvaluateSample(const float* v, const float* position, const float* vcur, const float* vdes) const;
  // Vectors of three floats; returns the number of candidates scored.
  int32_t SampleVelocity(const float* velocity, const float* desired, float radius, float height, float speedLimit,
                         float* outVelocity, float horizon, const AvoidancePreset& preset);

 private:
  void AddCircle(float x, float z, const float* velocity, float radius, float weight);
  void AddEdge(float x0, float z0, float x1, float z1, const float* velocity, float radius, float weight);
};

// The pattern of SampleVelocity: point 0 at the centre, then rings x divisions unit-scaled points;
// divisions and rings are taken as given (the caller clamps). Returns the point count; out holds
// kAvoidanceMaxPatternPoints pairs.
int32_t AvoidancePattern(float baseAngle, int32_t divisions, int32_t rings, float (*out)[2]);
