// What the island solver hands to the contact solver and to every constraint of an island: the
// (sub)step's parameters and the flat per-body arrays indexed by the body's island index.
#pragma once

#include <cstdint>

#include "physics2d/engine/engine_math.h"

struct StepInfo2D {
  float timeStep;         // seconds
  float inverseTimeStep;  // 0 when timeStep is 0
  float stepRatio;        // this step's length over the previous one's
  int32_t velocityPasses;
  int32_t positionPasses;
  uint8_t warmStart;
};

struct SolverPose2D {
  Float2 centre;  // centre of mass, world
  float angle;
};

struct SolverMotion2D {
  Float2 velocity;
  float spin;
};

struct SolverData2D {
  StepInfo2D step;
  SolverPose2D* poses;
  SolverMotion2D* motions;
};
