#include "platform/physics_sdk/pair_dispatcher.h"

#include <BulletCollision/CollisionDispatch/btCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btPoolAllocator.h>

#include <new>

#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/shape_pair_algorithm.h"

namespace {
// The first chunk of each pool: a small scene never grows it.
constexpr size_t kFirstChunkBlocks = 256;

size_t AlgorithmBlockSize(btCollisionConfiguration* configuration) {
  // Every algorithm of the configuration fits its pool's blocks; the actor-pair algorithm is ours.
  const size_t configured = static_cast<size_t>(configuration->getCollisionAlgorithmPool()->getElementSize());
  return configured > sizeof(ShapePairAlgorithm) ? configured : sizeof(ShapePairAlgorithm);
}
}  // namespace

PairDispatcher::PairDispatcher(btCollisionConfiguration* configuration)
    : btCollisionDispatcher(configuration),
      manifolds_(sizeof(btPersistentManifold), kFirstChunkBlocks),
      algorithms_(AlgorithmBlockSize(configuration), kFirstChunkBlocks) {}

// As Bullet's own, but from the growable pool.
btPersistentManifold* PairDispatcher::getNewManifold(const btCollisionObject* body0, const btCollisionObject* body1) {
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
  manifold->m_index1a = m_manifoldsPtr.size();
  m_manifoldsPtr.push_back(manifold);
  return manifold;
}

void PairDispatcher::releaseManifold(btPersistentManifold* manifold) {
  clearManifold(manifold);
  const int index = manifold->m_index1a;
  m_manifoldsPtr.swap(index, m_manifoldsPtr.size() - 1);
  m_manifoldsPtr[index]->m_index1a = index;
  m_manifoldsPtr.pop_back();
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

void PairDispatcher::freeCollisionAlgorithm(void* ptr) {
  if (ptr == nullptr) return;
  if (algorithms_.Owns(ptr)) {
    algorithms_.Free(ptr);
  } else {
    btAlignedFree(ptr);
  }
}
