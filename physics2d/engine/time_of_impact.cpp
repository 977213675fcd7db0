/*
 * Advances a time t1 from 0 towards the moment two moving outlines reach the target separation.
 * Each outer round measures the distance at t1, lets ImpactSeparation2D turn the closest features
 * left in the warm start into an axis, then pulls t2 back from maxFraction until the deepest
 * points along that axis sit at the target. ImpactRootSearch does the pulling back through
 * EvaluateAt, with one pair of points held fixed. The new t1 then gets a fresh distance and axis,
 * until a state is decided or the round limit is reached.
 */
#include "physics2d/engine/time_of_impact.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr float kTwoPi = 6.28318530718f;

// A quarter turn clockwise.
Float2 TurnClockwise(const Float2& d) { return {d.y, -d.x}; }

// The face through points faceIndex[0] and faceIndex[1] of the face outline and the point pointIndex
// of the other: the face's normal (in the face outline's frame, turned to face the point) and
// middle, and the point's distance along that normal.
float FaceSeparation(const DistanceOutline2D& face, const Transform2D& faceTransform, const uint8_t faceIndex[3],
                     const DistanceOutline2D& other, const Transform2D& otherTransform, uint8_t pointIndex, Float2* axis,
                     Float2* localPoint) {
  const Float2 p1 = face.points[faceIndex[0]];
  const Float2 p2 = face.points[faceIndex[1]];
  *axis = NormalizeOrKeep2D(TurnClockwise(p2 - p1));
  *localPoint = 0.5f * (p1 + p2);
  const Float2 normal = faceTransform.rotation.Apply(*axis);
  const Float2 point = otherTransform.Apply(other.points[pointIndex]);
  float separation = Dot2D(point - faceTransform.Apply(*localPoint), normal);
  // The order of the two face points decides which way the turned normal points, so it may face
  // away from the other outline. Flipping the axis and the sign together makes the starting
  // separation non-negative.
  if (separation < 0.0f) {
    *axis = -*axis;
    separation = -separation;
  }
  return separation;
}

struct EvaluationContext {
  const ImpactSeparation2D* separation;
  int32_t indexA;
  int32_t indexB;
};

// Adapter that lets the root search reach Evaluate through a plain function pointer; the context
// must outlive the search.
float EvaluateAt(const void* context, float t) {
  const auto* c = static_cast<const EvaluationContext*>(context);
  return c->separation->Evaluate(c->indexA, c->indexB, t);
}

}  // namespace

float ImpactSeparation2D::Initialise(const DistanceWarmStart2D& warmStart, const DistanceOutline2D* outlineOfA,
                                     const Motion2D& motionOfA, const DistanceOutline2D* outlineOfB,
                                     const Motion2D& motionOfB, float t) {
  outlineA = outlineOfA;
  outlineB = outlineOfB;
  motionA = motionOfA;
  motionB = motionOfB;
  localPoint = {0.0f, 0.0f};
  Transform2D transformA;
  Transform2D transformB;
  TransformsAt(t, &transformA, &transformB);

  // A single cached pair gives an axis in world space that stays fixed over time. The face kinds
  // keep theirs in the frame of the face's body, so it turns with that body.
  if (warmStart.count == 1) {
    kind = kImpactPoints2D;
    const Float2 pA = transformA.Apply(outlineA->points[warmStart.indexA[0]]);
    const Float2 pB = transformB.Apply(outlineB->points[warmStart.indexB[0]]);
    axis = pB - pA;
    const float separation = Length2D(axis);
    if (separation < NormaliseEpsilon) return 0.0f;
    axis = (1.0f / separation) * axis;
    return separation;
  }
  // Two pairs sharing one point of A mean that the face belongs to B: indexA {2, 2} with indexB
  // {0, 1} tests point 2 of A against the face 0-1 of B.
  if (warmStart.indexA[0] == warmStart.indexA[1]) {
    kind = kImpactFaceB2D;
    return FaceSeparation(*outlineB, transformB, warmStart.indexB, *outlineA, transformA, warmStart.indexA[0], &axis,
                          &localPoint);
  }
  kind = kImpactFaceA2D;
  return FaceSeparation(*outlineA, transformA, warmStart.indexA, *outlineB, transformB, warmStart.indexB[0], &axis,
                        &localPoint);
}

void ImpactSeparation2D::TransformsAt(float t, Transform2D* transformA, Transform2D* transformB) const {
  motionA.TransformAt(transformA, t);
  motionB.TransformAt(transformB, t);
}

// Picks afresh the points that lie deepest along the axis at time t. In a face kind the face side
// is represented by localPoint, so its index comes back as -1, and Evaluate does not read that
// index.
float ImpactSeparation2D::FindMinimum(int32_t* indexA, int32_t* indexB, float t) const {
  Transform2D transformA;
  Transform2D transformB;
  TransformsAt(t, &transformA, &transformB);
  switch (kind) {
    case kImpactPoints2D: {
      *indexA = SupportIndex(*outlineA, transformA.rotation.ApplyInverse(axis));
      *indexB = SupportIndex(*outlineB, transformB.rotation.ApplyInverse(-axis));
      const Float2 pA = transformA.Apply(outlineA->points[*indexA]);
      const Float2 pB = transformB.Apply(outlineB->points[*indexB]);
      return Dot2D(pB - pA, axis);
    }
    case kImpactFaceA2D: {
      const Float2 normal = transformA.rotation.Apply(axis);
      const Float2 facePoint = transformA.Apply(localPoint);
      *indexA = -1;
      *indexB = SupportIndex(*outlineB, transformB.rotation.ApplyInverse(-normal));
      return Dot2D(transformB.Apply(outlineB->points[*indexB]) - facePoint, normal);
    }
    case kImpactFaceB2D: {
      const Float2 normal = transformB.rotation.Apply(axis);
      const Float2 facePoint = transformB.Apply(localPoint);
      *indexB = -1;
      *indexA = SupportIndex(*outlineA, transformA.rotation.ApplyInverse(-normal));
      return Dot2D(transformA.Apply(outlineA->points[*indexA]) - facePoint, normal);
    }
    default:
      *indexA = -1;
      *indexB = -1;
      return 0.0f;
  }
}

// Keeps the given points instead of searching again, so the value follows one pair through time,
// as the bracketing in ImpactRootSearch needs.
float ImpactSeparation2D::Evaluate(int32_t indexA, int32_t indexB, float t) const {
  Transform2D transformA;
  Transform2D transformB;
  TransformsAt(t, &transformA, &transformB);
  switch (kind) {
    case kImpactPoints2D: {
      const Float2 pA = transformA.Apply(outlineA->points[indexA]);
      const Float2 pB = transformB.Apply(outlineB->points[indexB]);
      return Dot2D(pB - pA, axis);
    }
    case kImpactFaceA2D: {
      const Float2 normal = transformA.rotation.Apply(axis);
      return Dot2D(transformB.Apply(outlineB->points[indexB]) - transformA.Apply(localPoint), normal);
    }
    case kImpactFaceB2D: {
      const Float2 normal = transformB.rotation.Apply(axis);
      return Dot2D(transformA.Apply(outlineA->points[indexA]) - transformB.Apply(localPoint), normal);
    }
    default:
      return 0.0f;
  }
}

float ImpactRootSearch(float target, float t1, float s1, float t2, float s2,
                       float (*evaluate)(const void* context, float t), const void* context,
                       int32_t* evaluations) {
  float a1 = t1;
  float a2 = t2;
  for (int32_t step = 0; step < kImpactMaxRootSteps2D; ++step) {
    // Bisection guarantees progress, false position speed near the root.
    const float t = (step & 1) != 0 ? a1 + (target - s1) * (a2 - a1) / (s2 - s1) : 0.5f * (a1 + a2);
    const float s = evaluate(context, t);
    ++*evaluations;
    if (std::fabs(s - target) < kImpactRootTolerance2D) return t;
    // Given a valid bracket on entry, s1 stays above the target and s2 below, so the false
    // position step does not divide by zero. With target 0.1, s1 0.5 at time 0 and s2 -0.3 at time
    // 1, a value of 0.2 at 0.5, if outside the tolerance, moves a1 there, and the next try is 0.5
    // + 0.1 * 0.5 / 0.5 = 0.6.
    if (s > target) {
      a1 = t;
      s1 = s;
    } else {
      a2 = t;
      s2 = s;
    }
  }
  return t2;
}

void ComputeTimeOfImpact(ImpactResult2D* result, const ImpactQuery2D& query) {
  result->state = kImpactUndecided2D;
  result->fraction = query.maxFraction;

  // Many turns would cost the interpolated angle its precision.
  Motion2D motionA = query.motionA;
  Motion2D motionB = query.motionB;
  // Both angles lose the same whole turns, so the sweep between them is unchanged: 7.0 to 7.5
  // becomes about 0.72 to 1.22, and a start of -1.0 becomes about 5.28.
  for (Motion2D* motion : {&motionA, &motionB}) {
    const float turns = kTwoPi * std::floor(motion->a0 / kTwoPi);
    motion->a0 -= turns;
    motion->a -= turns;
  }

  const DistanceOutline2D& outlineA = query.outlineA;
  const DistanceOutline2D& outlineB = query.outlineB;
  const float maxFraction = query.maxFraction;
  // The radii are counted in the target, which is why the distance query below has useRadii at 0.
  // The lower limit stops the target from shrinking to zero or below when the radii are small.
  float target = outlineA.radius + outlineB.radius - kImpactTargetMargin2D;
  if (target < LinearTolerance) target = LinearTolerance;
  const float tolerance = kImpactAdvanceTolerance2D;

  float t1 = 0.0f;
  int32_t iterations = 0;
  DistanceWarmStart2D warmStart = {};
  DistanceQuery2D distanceQuery;
  distanceQuery.outlineA = outlineA;
  distanceQuery.outlineB = outlineB;
  distanceQuery.useRadii = 0;

  for (;;) {
    motionA.TransformAt(&distanceQuery.transformA, t1);
    motionB.TransformAt(&distanceQuery.transformB, t1);
    DistanceResult2D distance;
    ComputeDistance(&distance, &warmStart, distanceQuery);
    // Outlines that meet leave no separating direction to build an axis from, so this test must
    // come before Initialise.
    if (distance.distance <= 0.0f) {
      result->state = kImpactOverlapped2D;
      result->fraction = 0.0f;
      return;
    }
    if (distance.distance < target + tolerance) {
      result->state = kImpactTouching2D;
      result->fraction = t1;
      return;
    }

    ImpactSeparation2D separation;
    separation.Initialise(warmStart, &distanceQuery.outlineA, motionA, &distanceQuery.outlineB, motionB, t1);
    bool done = false;
    // Each new axis is first tried over the whole remaining range.
    float t2 = maxFraction;
    int32_t pushBacks = 0;
    for (;;) {
      int32_t indexA;
      int32_t indexB;
      const float s2 = separation.FindMinimum(&indexA, &indexB, t2);
      // Even the deepest points are still beyond the target at t2, so this axis keeps the outlines
      // apart there.
      if (s2 > target + tolerance) {
        result->state = kImpactSeparated2D;
        result->fraction = maxFraction;
        done = true;
        break;
      }
      if (s2 > target - tolerance) {
        t1 = t2;  // advanced to the target at this axis
        break;
      }
      // FindMinimum chose this pair for t2; measuring the same pair at t1 makes both ends of the
      // bracket values of one function.
      const float s1 = separation.Evaluate(indexA, indexB, t1);
      if (s1 < target - tolerance) {
        result->state = kImpactFailed2D;
        result->fraction = t1;
        done = true;
        break;
      }
      // The pair is already at the target at t1, so there is no later time to search for.
      if (s1 <= target + tolerance) {
        result->state = kImpactTouching2D;
        result->fraction = t1;
        done = true;
        break;
      }
      // Here s1 is above target + tolerance and s2 is at or below target - tolerance, the bracket
      // that the root search requires.
      const EvaluationContext context = {&separation, indexA, indexB};
      int32_t evaluations = 0;
      t2 = ImpactRootSearch(target, t1, s1, t2, s2, EvaluateAt, &context, &evaluations);
      // At the new t2 a different point may be the deepest, so FindMinimum runs again; the cap
      // bounds these repeats and leaves t1 where it was.
      if (++pushBacks == kImpactMaxPushBacks2D) break;
    }
    ++iterations;
    if (done) return;
    if (iterations == kImpactMaxIterations2D) {
      result->state = kImpactFailed2D;
      result->fraction = t1;
      return;
    }
  }
}
