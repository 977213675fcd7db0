/*
 * Supplies contact manifolds and collision algorithms from two growable pools and shares a
 * narrow-phase pass among lanes. In a shared pass dispatchAllCollisionPairs publishes the pair
 * array and a reset counter in members, then starts the lanes. Each lane claims index ranges from
 * the counter, processes the pairs that RunsAlone accepts and records the indices of the others.
 * The calling thread then works through those, merges the lanes' events by pair index and hands
 * them to the scene. The pools and the manifold list have no lock, so pairs that create or release
 * objects belong to the calling thread's part.
 */
#include "platform/physics_sdk/pair_dispatcher.h"

#include <BulletCollision/CollisionDispatch/btCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btPoolAllocator.h>

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include <algorithm>
#include <new>

#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/shape_pair_algorithm.h"

namespace {
// The first chunk of each pool: a small scene never grows it.
constexpr size_t kFirstChunkBlocks = 256;
// Fewer shared pairs than this are not worth the tasks.
constexpr int kMinimumSharedPairs = 64;

size_t AlgorithmBlockSize(btCollisionConfiguration* configuration) {
  // Every algorithm of the configuration fits its pool's blocks; the actor-pair algorithm is ours.
  const size_t configured = static_cast<size_t>(configuration->getCollisionAlgorithmPool()->getElementSize());
  // The larger size serves both uses: with 200 bytes configured and 240 for the actor-pair
  // algorithm, blocks hold 240.
  return configured > sizeof(ShapePairAlgorithm) ? configured : sizeof(ShapePairAlgorithm);
}
}  // namespace

PairDispatcher::PairDispatcher(btCollisionConfiguration* configuration)
    : btCollisionDispatcher(configuration),
      manifolds_(sizeof(btPersistentManifold), kFirstChunkBlocks),
      algorithms_(AlgorithmBlockSize(configuration), kFirstChunkBlocks) {}

// As Bullet's own, but from the growable pool.
btPersistentManifold* PairDispatcher::getNewManifold(const btCollisionObject* body0, const btCollisionObject* body1) {
  // With the relative flag set, the shape with the smaller threshold decides when a contact point
  // breaks; otherwise Bullet's global value holds for the pair.
  const btScalar breakingThreshold =
      (m_dispatcherFlags & CD_USE_RELATIVE_CONTACT_BREAKING_THRESHOLD) != 0
          ? btMin(body0->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold),
                  body1->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold))
          : gContactBreakingThreshold;
  const btScalar processingThreshold =
      btMin(body0->getContactProcessingThreshold(), body1->getContactProcessingThreshold());
  void* block = manifolds_.Allocate(sizeof(btPersistentManifold));
  if (block == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a contact manifold");
    return nullptr;
  }
  auto* manifold = new (block) btPersistentManifold(body0, body1, 0, breakingThreshold, processingThreshold);
  // The size before the push is the slot the manifold is about to take. releaseManifold relies on
  // this index to find it without a search.
  manifold->m_index1a = m_manifoldsPtr.size();
  m_manifoldsPtr.push_back(manifold);
  return manifold;
}

// Removes in constant time by swapping with the last entry. Releasing index 1 of 5 moves the
// manifold at 4 into slot 1, sets its index to 1 and shortens the list to 4. A manifold that is
// already last swaps with itself.
void PairDispatcher::releaseManifold(btPersistentManifold* manifold) {
  clearManifold(manifold);
  const int index = manifold->m_index1a;
  m_manifoldsPtr.swap(index, m_manifoldsPtr.size() - 1);
  m_manifoldsPtr[index]->m_index1a = index;
  m_manifoldsPtr.pop_back();
  // The object was built in place in a pool block, so its destructor is called by hand before the
  // block returns to the free list, whose link overwrites its first bytes.
  manifold->~btPersistentManifold();
  manifolds_.Free(manifold);
}

void* PairDispatcher::allocateCollisionAlgorithm(int size) {
  const auto bytes = static_cast<size_t>(size);
  // An algorithm larger than every one the configuration knows goes to the heap.
  void* block = bytes <= algorithms_.BlockSize() ? algorithms_.Allocate(bytes) : btAlignedAlloc(bytes, 16);
  if (block == nullptr) PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a collision algorithm");
  return block;
}

// The address alone tells where the block came from, since no size is passed in. The two ways of
// freeing must match the choice made in allocateCollisionAlgorithm.
void PairDispatcher::freeCollisionAlgorithm(void* ptr) {
  if (ptr == nullptr) return;
  if (algorithms_.Owns(ptr)) {
    algorithms_.Free(ptr);
  } else {
    btAlignedFree(ptr);
  }
}

namespace {
// A pair without an algorithm has yet to be set up and is refused. The cast further on is valid
// only for two compounds, so the shape types have to be tested before it.
bool RunsAlone(const btBroadphasePair& pair) {
  const auto* objectA = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const auto* objectB = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  // Actor pairs (compounds on both sides) are the shape-by-shape algorithm's.
  return pair.m_algorithm != nullptr && objectA->getCollisionShape()->getShapeType() == COMPOUND_SHAPE_PROXYTYPE &&
         objectB->getCollisionShape()->getShapeType() == COMPOUND_SHAPE_PROXYTYPE &&
         static_cast<const ShapePairAlgorithm*>(pair.m_algorithm)->RunsAlone(objectA, objectB);
}
}  // namespace

void PairDispatcher::RunLane(void* context, int lane) {
  auto& owner = *static_cast<PairDispatcher*>(context);
  Lane& state = owner.laneStates_[lane];
  ShapePairAlgorithm::SetEventSink(&state.sink);
  const int count = owner.pairCount_;
  const int batch = LaneBatchSize(count, owner.laneCount_);
  for (;;) {
    // The atomic add gives each lane a range no other lane gets; nothing else is passed through
    // the counter, so relaxed order is enough. With 100 pairs and a batch of 8 the last range
    // starts at 96 and is cut to 96..99, and a later claim gets 104 and ends the loop.
    const int first = owner.nextPair_.fetch_add(batch, std::memory_order_relaxed);
    if (first >= count) break;
    const int end = btMin(count, first + batch);
    for (int i = first; i < end; ++i) {
      btBroadphasePair& pair = owner.pairs_[i];
      if (!RunsAlone(pair)) {
        state.leftOver.push_back(i);
        continue;
      }
      // Events queued from here on carry this pair's index, the key of the later merge.
      state.sink.pair = i;
      (*owner.getNearCallback())(pair, owner, *owner.dispatchInfo_);
    }
  }
  ShapePairAlgorithm::SetEventSink(nullptr);
}

void PairDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairCache, const btDispatcherInfo& dispatchInfo,
                                               btDispatcher* dispatcher) {
  const int workers = cpuDispatcher_ != nullptr ? static_cast<int>(cpuDispatcher_->getWorkerCount()) : 0;
  const int pairCount = pairCache->getNumOverlappingPairs();
  // Bullet's own pass where sharing cannot keep its order: a sorted pass, a callback of another.
  if (workers == 0 || pairCount < kMinimumSharedPairs || dispatchInfo.m_deterministicOverlappingPairs ||
      dispatchInfo.m_dispatchFunc != btDispatcherInfo::DISPATCH_DISCRETE || getNearCallback() != &defaultNearCallback) {
    btCollisionDispatcher::dispatchAllCollisionPairs(pairCache, dispatchInfo, dispatcher);
    return;
  }
  pairs_ = pairCache->getOverlappingPairArrayPtr();
  pairCount_ = pairCount;
  dispatchInfo_ = &dispatchInfo;
  // One lane more than there are workers, for the calling thread: 3 workers make 4 lanes.
  laneCount_ = workers + 1;
  laneStates_.resize(laneCount_);
  // Cleared rather than freed: resize(0) keeps the arrays' memory for the next pass.
  for (int i = 0; i < laneCount_; ++i) {
    laneStates_[i].sink.events.resize(0);
    laneStates_[i].leftOver.resize(0);
  }
  nextPair_.store(0, std::memory_order_relaxed);
  lanes_.Run(*cpuDispatcher_, laneCount_, &RunLane, this);
  // The pairs left over, in order: they make and drop manifolds and algorithms.
  btAlignedObjectArray<int>& leftOver = laneStates_[0].leftOver;
  for (int i = 1; i < laneCount_; ++i) {
    for (int k = 0; k < laneStates_[i].leftOver.size(); ++k) leftOver.push_back(laneStates_[i].leftOver[k]);
  }
  // Each lane's list ascends, but joined lists need not: 2, 9 from one lane and 5 from another
  // become 2, 5, 9. The size test keeps an empty array from being indexed.
  if (leftOver.size() > 0) std::sort(&leftOver[0], &leftOver[0] + leftOver.size());
  // Lane 0's sink is used again without clearing, so the events of its own pairs stay and those of
  // the left-over pairs follow.
  PairEventSink& sink = laneStates_[0].sink;
  ShapePairAlgorithm::SetEventSink(&sink);
  for (int i = 0; i < leftOver.size(); ++i) {
    sink.pair = leftOver[i];
    (*getNearCallback())(pairs_[leftOver[i]], *this, dispatchInfo);
  }
  ShapePairAlgorithm::SetEventSink(nullptr);
  // The events in the pairs' order; a pair's own stay in the order it queued them.
  btAlignedObjectArray<OrderedPairEvent>& merged = sink.events;
  for (int i = 1; i < laneCount_; ++i) {
    for (int k = 0; k < laneStates_[i].sink.events.size(); ++k) merged.push_back(laneStates_[i].sink.events[k]);
  }
  if (merged.size() > 0) {
    // A pair is processed by one lane or by the loop above, so its events lie in one sink in
    // queued order. The stable sort keeps that order among equal indices.
    std::stable_sort(&merged[0], &merged[0] + merged.size(),
                     [](const OrderedPairEvent& a, const OrderedPairEvent& b) { return a.pair < b.pair; });
  }
  for (int i = 0; i < merged.size(); ++i) merged[i].scene->queueEvent(merged[i].event);
  // Both pointers refer to the caller's data and are not kept beyond the pass.
  pairs_ = nullptr;
  dispatchInfo_ = nullptr;
}
