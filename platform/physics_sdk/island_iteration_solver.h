// The scene's constraint solver: Bullet's sequential impulses, run per island with the largest
// position iteration count that a dynamic actor of the island asks for, so that one body asking for
// many iterations costs only its own island.
//
// With a CPU dispatcher the islands of a step are gathered as the world hands them over and solved
// together once it has handed over the last: the calling thread and one task per worker take batches
// of islands, each with a solver of its own. Islands share no body the solver writes, so each one
// comes out exactly as it would alone; islands touching a kinematic body (which several islands may
// write back), and islands with a contact deep enough for the split-impulse path (whose rows Bullet
// counts in one unguarded global), are solved on the calling thread, one after another in the
// world's order.
#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <LinearMath/btAlignedObjectArray.h>

#include <atomic>

#include "platform/physics_sdk/px_task.h"
#include "platform/physics_sdk/task_lanes.h"

class IslandIterationSolver : public btSequentialImpulseConstraintSolver {
 public:
  IslandIterationSolver() = default;
  ~IslandIterationSolver() override;
  IslandIterationSolver(const IslandIterationSolver&) = delete;
  IslandIterationSolver& operator=(const IslandIterationSolver&) = delete;

  // The dispatcher whose workers share the islands of the next steps (none: each island is solved
  // when the world hands it over).
  void SetCpuDispatcher(PxCpuDispatcher* dispatcher) { dispatcher_ = dispatcher; }

  void prepareSolve(int numBodies, int numManifolds) override;
  btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                      btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                      btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override;
  void allSolved(const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;

 private:
  struct Island {
    int firstBody, bodyCount;
    int firstManifold, manifoldCount;
    int firstConstraint, constraintCount;
    int iterations;
  };
  void SolveIsland(btSequentialImpulseConstraintSolver& solver, const Island& island);
  // Takes batches of the parallel islands until none is left; lane 0 is the calling thread.
  static void RunLane(void* solver, int lane);

  PxCpuDispatcher* dispatcher_ = nullptr;
  bool gathering_ = false;
  const btContactSolverInfo* info_ = nullptr;
  btIDebugDraw* debugDrawer_ = nullptr;
  btDispatcher* pairDispatcher_ = nullptr;
  btAlignedObjectArray<btCollisionObject*> bodies_;
  btAlignedObjectArray<btPersistentManifold*> manifolds_;
  btAlignedObjectArray<btTypedConstraint*> constraints_;
  btAlignedObjectArray<Island> parallel_;
  btAlignedObjectArray<Island> sequential_;
  // One solver per worker lane (lane 0 solves with this one).
  btAlignedObjectArray<btSequentialImpulseConstraintSolver*> laneSolvers_;
  TaskLanes lanes_;
  int laneCount_ = 0;
  std::atomic<int> nextIsland_{0};
};

// The count an island of these bodies is solved with (at least 1).
int IslandIterationCount(btCollisionObject* const* bodies, int numBodies);
