// The per-scene record of the 2D physics and its world host: the one record (CurrentPhysics2DScene)
// holds the published module interface, the engine world with its static ground body, the world's
// contact callbacks object, its collision filter and the pool of the main thread's shape casts. The
// record exists from the static init of the settings class to its clean-up; the world is replaced
// only when a scene unload left it empty. Frame hooks 40 and 44 run the interface's fixed step and
// pose interpolation while the world runs. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/memory/memory_manager.h"
#include "physics2d/contacts/contact_pair_tracker_2d.h"
#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/body.h"

class PhysicsWorld2D;
class Physics2DModuleInterface;

constexpr MemoryTag kMemoryTagPhysics2DScene = 35;
constexpr int32_t kSlotPhysics2DFixedStepHook = 40;
constexpr int32_t kSlotPhysics2DPostStepHook = 44;

// The world's collision filter: AcceptPair2D.
class PairFilter2D final : public CollisionFilter2D {
 public:
  bool ShouldPairCollide(BodyShape2D* shapeA, BodyShape2D* shapeB) override;
};

struct alignas(16) Physics2DSceneState {
  Physics2DModuleInterface* moduleInterface;
  PhysicsWorld2D* world;
  Body2DCore* groundBody;
  ContactPairTracker2D contactListener;
  PairFilter2D pairFilter;
  // The temporary contacts of the shape casts run on the main thread: each cast returns what it
  // took, and the pool keeps its chunks from one cast to the next instead of making and freeing
  // them every time.
  BlockPool2D castPool;
};

extern Physics2DSceneState* CurrentPhysics2DScene;

// Whether the world pairs two body shapes. A body shape's owner is its collider object (an Object).
bool AcceptPair2D(BodyShape2D* shapeA, BodyShape2D* shapeB);

void CreatePhysics2DSceneState();
void DestroyPhysics2DSceneState();

void CreateSceneWorld2D(Physics2DSceneState* record, const Float2& gravity);
void DestroySceneWorld2D(Physics2DSceneState* record);
// After a scene's objects were destroyed: a world left with nothing but a bare ground body starts
// over with the settings' gravity.
void RecreateEmptySceneWorld2D();

// Null while there is no record.
PhysicsWorld2D* GetSceneWorld2D();
Body2DCore* GetSceneGroundBody2D();
Physics2DModuleInterface* GetSceneModuleInterface2D();
// The record's cast pool when called on the main thread; null elsewhere or without a record, where a
// cast makes a pool of its own.
BlockPool2D* GetSceneCastPool2D();

// The frame hooks; each answers false and does nothing while the world does not run this frame.
bool RunPhysics2DFixedStep();
bool RunPhysics2DPostStep();
void Physics2DFixedStepHook();
void Physics2DPostStepHook();
