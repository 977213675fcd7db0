// The layer's tests: a foundation over an aligned system allocator that counts live blocks, an
// error sink that keeps the codes, and a dispatcher that runs tasks on the calling thread or queues
// them for a helper thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_physics.h"

class CountingAllocator : public PxAllocatorCallback {
 public:
  void* allocate(size_t size, const char*, const char*, int) override {
    if (size > failAbove) return nullptr;
    live.fetch_add(1);
    return std::aligned_alloc(16, (size + 15) & ~size_t{15});
  }
  void deallocate(void* block) override {
    if (block == nullptr) return;
    live.fetch_sub(1);
    std::free(block);
  }
  std::atomic<int64_t> live{0};
  // Blocks above this size fail (a test's out-of-memory case).
  size_t failAbove = SIZE_MAX;
};

class RecordingErrors : public PxErrorCallback {
 public:
  void reportError(uint32_t code, const char*, const char*, int) override { codes.push_back(code); }
  std::vector<uint32_t> codes;
};

class InlineDispatcher : public PxCpuDispatcher {
 public:
  void submitTask(PxBaseTask& task) override {
    ++submitted;
    task.run();
    task.release();
  }
  uint32_t getWorkerCount() const override { return 0; }
  int submitted = 0;
};

// Every pair collides with the default contact flags.
inline PxFilterFlags ContactShader(PxFilterObjectAttributes, PxFilterData, PxFilterObjectAttributes, PxFilterData,
                                   PxPairFlags& pairFlags, const void*, uint32_t) {
  pairFlags = PxPairFlag::eCONTACT_DEFAULT;
  return PxFilterFlag::eDEFAULT;
}

// count steps of 20 ms of scene, each waited for.
inline void StepScene(PxScene* scene, int count) {
  for (int i = 0; i < count; ++i) {
    scene->simulate(0.02f);
    scene->fetchResults(true);
  }
}

// A foundation and physics object for one test.
struct PhysicsFixture {
  PhysicsFixture() {
    foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
    if (foundation != nullptr) physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale(), false, nullptr);
    if (physics != nullptr) material = physics->createMaterial(0.5f, 0.5f, 0.0f);
  }
  ~PhysicsFixture() {
    if (physics != nullptr) physics->release();
    if (foundation != nullptr) foundation->release();
  }
  // On the fixture's inline dispatcher unless another is given.
  PxScene* MakeScene(PxSimulationFilterShader shader, PxVec3 gravity = PxVec3(0.0f, -10.0f, 0.0f),
                     PxCpuDispatcher* cpuDispatcher = nullptr) {
    PxSceneDesc description(physics->getTolerancesScale());
    description.gravity = gravity;
    description.cpuDispatcher = cpuDispatcher != nullptr ? cpuDispatcher : &dispatcher;
    description.filterShader = shader;
    return physics->createScene(description);
  }
  CountingAllocator allocator;
  RecordingErrors errors;
  InlineDispatcher dispatcher;
  PxFoundation* foundation = nullptr;
  PxPhysics* physics = nullptr;
  PxMaterial* material = nullptr;
};
