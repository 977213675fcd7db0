// What the 2D physics benchmarks' peer scenes share: a space set as the engine's world is (its
// gravity, 8 solver iterations and the sleep thresholds), bodies put back at their start, and
// what a scene made freed.
#pragma once

#include <chipmunk/chipmunk.h>

#include <cstddef>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/vector_math.h"

// A peer space and its bodies in creation order (the space lives as long as the program).
struct PeerSpaceBodies {
  cpSpace* space = nullptr;
  std::vector<cpBody*, PeerAllocator<cpBody*>> bodies;
};

inline cpSpace* NewPeerSpace(double gravityY, double sleepDelay, double idleSpeedLimit) {
  cpSpace* space = cpSpaceNew();
  cpSpaceSetGravity(space, cpv(0.0, gravityY));
  cpSpaceSetIterations(space, 8);
  cpSpaceSetSleepTimeThreshold(space, sleepDelay);
  cpSpaceSetIdleSpeedThreshold(space, idleSpeedLimit);
  return space;
}

// The shapes and bodies taken out of the space and freed, then the space.
template <typename Shapes, typename Bodies>
void FreePeerSpace(cpSpace* space, const Shapes& shapes, const Bodies& bodies) {
  for (cpShape* s : shapes) {
    cpSpaceRemoveShape(space, s);
    cpShapeFree(s);
  }
  for (cpBody* b : bodies) {
    cpSpaceRemoveBody(space, b);
    cpBodyFree(b);
  }
  cpSpaceFree(space);
}

// Each body back at startOf(i), unturned, still and awake.
template <typename Bodies, typename StartOf>
void ResetPeerBodies(const Bodies& bodies, StartOf startOf) {
  for (size_t i = 0; i < bodies.size(); ++i) {
    cpBody* body = bodies[i];
    cpBodyActivate(body);
    const Float3 start = startOf(static_cast<int>(i));
    cpBodySetPosition(body, cpv(start.x, start.y));
    cpBodySetAngle(body, 0.0);
    cpBodySetVelocity(body, cpvzero);
    cpBodySetAngularVelocity(body, 0.0);
  }
}
