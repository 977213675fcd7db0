#include "platform/physics_sdk/island_iteration_solver.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "platform/physics_sdk/px_actor.h"

namespace {

bool IsKinematic(const btCollisionObject* object) { return object != nullptr && object->isKinematicObject(); }

// Whether a contact of the manifolds takes the solver's split-impulse path: as the solver decides
// it, a point penetrating by the threshold or more (after the slop) while split impulses are on.
// That path counts every row it solves in a global of Bullet's with no guard, so two such islands
// solved at once would race on it.
bool UsesSplitImpulse(btPersistentManifold* const* manifolds, int count, const btContactSolverInfo& info) {
  if (!info.m_splitImpulse) return false;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < manifolds[i]->getNumContacts(); ++j) {
      const btScalar penetration = manifolds[i]->getContactPoint(j).getDistance() + info.m_linearSlop;
      if (penetration <= info.m_splitImpulsePenetrationThreshold) return true;
    }
  }
  return false;
}

}  // namespace

int IslandIterationCount(btCollisionObject* const* bodies, int numBodies) {
  uint32_t iterations = 1;
  for (int i = 0; i < numBodies; ++i) {
    const auto* actor = static_cast<const PxRigidActor*>(bodies[i]->getUserPointer());
    if (actor == nullptr || actor->getConcreteType() != PxConcreteType::eRIGID_DYNAMIC) continue;
    uint32_t position = 0;
    uint32_t velocity = 0;
    static_cast<const PxRigidDynamic*>(actor)->getSolverIterationCounts(position, velocity);
    if (position > iterations) iterations = position;
  }
  return static_cast<int>(iterations);
}

IslandIterationSolver::~IslandIterationSolver() {
  for (int i = 0; i < laneSolvers_.size(); ++i) delete laneSolvers_[i];
}

void IslandIterationSolver::prepareSolve(int numBodies, int numManifolds) {
  btSequentialImpulseConstraintSolver::prepareSolve(numBodies, numManifolds);
  gathering_ = dispatcher_ != nullptr && dispatcher_->getWorkerCount() > 0;
  bodies_.resize(0);
  manifolds_.resize(0);
  constraints_.resize(0);
  parallel_.resize(0);
  sequential_.resize(0);
}

btScalar IslandIterationSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                           int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                           const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                           btDispatcher* dispatcher) {
  if (!gathering_) {
    btContactSolverInfo island = info;
    island.m_numIterations = IslandIterationCount(bodies, numBodies);
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, island, debugDrawer, dispatcher);
  }
  // The world hands over its leftovers at the end even when there are none: nothing to solve.
  if (numBodies == 0 && numManifolds == 0 && numConstraints == 0) return 0;
  // The world's arrays are refilled for its next island: the island keeps copies.
  info_ = &info;
  debugDrawer_ = debugDrawer;
  pairDispatcher_ = dispatcher;
  Island island{bodies_.size(), numBodies, manifolds_.size(), numManifolds, constraints_.size(), numConstraints,
                IslandIterationCount(bodies, numBodies)};
  bool kinematic = false;
  for (int i = 0; i < numBodies; ++i) bodies_.push_back(bodies[i]);
  for (int i = 0; i < numManifolds; ++i) {
    manifolds_.push_back(manifolds[i]);
    kinematic = kinematic || IsKinematic(manifolds[i]->getBody0()) || IsKinematic(manifolds[i]->getBody1());
  }
  for (int i = 0; i < numConstraints; ++i) {
    constraints_.push_back(constraints[i]);
    kinematic = kinematic || IsKinematic(&constraints[i]->getRigidBodyA()) || IsKinematic(&constraints[i]->getRigidBodyB());
  }
  if (kinematic || UsesSplitImpulse(manifolds, numManifolds, info)) {
    sequential_.push_back(island);
  } else {
    parallel_.push_back(island);
  }
  return 0;
}

void IslandIterationSolver::SolveIsland(btSequentialImpulseConstraintSolver& solver, const Island& island) {
  btContactSolverInfo info = *info_;
  info.m_numIterations = island.iterations;
  btCollisionObject** bodies = island.bodyCount > 0 ? &bodies_[island.firstBody] : nullptr;
  btPersistentManifold** manifolds = island.manifoldCount > 0 ? &manifolds_[island.firstManifold] : nullptr;
  btTypedConstraint** constraints = island.constraintCount > 0 ? &constraints_[island.firstConstraint] : nullptr;
  // The base class's own: a lane solver is a plain one and this one would gather again.
  if (&solver == this) {
    btSequentialImpulseConstraintSolver::solveGroup(bodies, island.bodyCount, manifolds, island.manifoldCount,
                                                    constraints, island.constraintCount, info, debugDrawer_,
                                                    pairDispatcher_);
  } else {
    solver.solveGroup(bodies, island.bodyCount, manifolds, island.manifoldCount, constraints, island.constraintCount,
                      info, debugDrawer_, pairDispatcher_);
  }
}

void IslandIterationSolver::RunLane(void* context, int lane) {
  auto& owner = *static_cast<IslandIterationSolver*>(context);
  btSequentialImpulseConstraintSolver& solver = lane == 0 ? owner : *owner.laneSolvers_[lane - 1];
  const int count = owner.parallel_.size();
  const int batch = LaneBatchSize(count, owner.laneCount_);
  for (;;) {
    const int first = owner.nextIsland_.fetch_add(batch, std::memory_order_relaxed);
    if (first >= count) return;
    const int end = btMin(count, first + batch);
    for (int i = first; i < end; ++i) owner.SolveIsland(solver, owner.parallel_[i]);
  }
}

void IslandIterationSolver::allSolved(const btContactSolverInfo& info, btIDebugDraw* debugDrawer) {
  if (gathering_) {
    gathering_ = false;
    // Islands touching a kinematic body or taking the split-impulse path first, in order, on this
    // thread.
    for (int i = 0; i < sequential_.size(); ++i) SolveIsland(*this, sequential_[i]);
    // One lane per worker besides the calling thread, never more lanes than islands.
    laneCount_ = btMin(static_cast<int>(dispatcher_->getWorkerCount()) + 1, parallel_.size());
    while (laneSolvers_.size() < laneCount_ - 1) laneSolvers_.push_back(new btSequentialImpulseConstraintSolver());
    nextIsland_.store(0, std::memory_order_relaxed);
    if (laneCount_ > 0) lanes_.Run(*dispatcher_, laneCount_, &RunLane, this);
  }
  btSequentialImpulseConstraintSolver::allSolved(info, debugDrawer);
}
