// Continuous collision: the first fraction of a step at which two moving outlines come within a
// target distance, by conservative advancement along a separating axis and a root search that
// never overshoots into deep penetration.
#pragma once

#include <cstdint>

#include "physics2d/engine/distance.h"

// A body's motion over a step.
struct Motion2D {
  Float2 localCentre;  // centre of mass in the body frame
  Float2 c0;           // world centre of mass at the start
  Float2 c;            // and at the end
  float a0;            // angle at the start, radians
  float a;             // and at the end
  float startFraction;

  // The pose at fraction beta of the motion's interval. Inline: the impact search takes both
  // outlines' poses at every point it evaluates.
  void TransformAt(Transform2D* transform, float beta) const {
    transform->position = (1.0f - beta) * c0 + beta * c;
    const float angle = (1.0f - beta) * a0 + beta * a;
    transform->rotation = Rotation2D::FromAngle(angle);
    transform->position -= transform->rotation.Apply(localCentre);
  }
};

struct ImpactQuery2D {
  DistanceOutline2D outlineA;
  DistanceOutline2D outlineB;
  Motion2D motionA;
  Motion2D motionB;
  float maxFraction;
};

enum ImpactState2D : int32_t {
  kImpactUndecided2D = 0,
  kImpactFailed2D = 1,
  kImpactOverlapped2D = 2,
  kImpactTouching2D = 3,
  kImpactSeparated2D = 4,
};

struct ImpactResult2D {
  int32_t state;
  float fraction;
};

enum ImpactSeparationKind2D : int32_t { kImpactPoints2D = 0, kImpactFaceA2D = 1, kImpactFaceB2D = 2 };

// The separation of the two outlines along one axis as a function of time.
struct ImpactSeparation2D {
  float Initialise(const DistanceWarmStart2D& warmStart, const DistanceOutline2D* outlineA,
                   const Motion2D& motionA, const DistanceOutline2D* outlineB, const Motion2D& motionB, float t);
  float FindMinimum(int32_t* indexA, int32_t* indexB, float t) const;
  float Evaluate(int32_t indexA, int32_t indexB, float t) const;
  // Both outlines' transforms at time t.
  void TransformsAt(float t, Transform2D* transformA, Transform2D* transformB) const;

  const DistanceOutline2D* outlineA;
  const DistanceOutline2D* outlineB;
  Motion2D motionA;
  Motion2D motionB;
  int32_t kind;
  Float2 localPoint;
  Float2 axis;
};

// The root search of the time of impact on [t1, t2], where the separation s1 at t1 lies above the
// target and s2 at t2 below: steps alternate bisection (even steps, the first one included) and
// false position (odd steps), at most 50, until a separation lies within the root tolerance of the
// target. Returns that time, or t2 when no step gets there. evaluate is called once per step and
// *evaluations counts the calls.
float ImpactRootSearch(float target, float t1, float s1, float t2, float s2,
                       float (*evaluate)(const void* context, float t), const void* context,
                       int32_t* evaluations);

void ComputeTimeOfImpact(ImpactResult2D* result, const ImpactQuery2D& query);
