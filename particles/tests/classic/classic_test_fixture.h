/*
 * Builds and takes down the engine state around each classic particle test. Entities made through
 * NewEntity or NewVolume are recorded in entities, so TearDown can destroy them without the test's
 * help. Step then drives a single emitter by hand, with no frame loop involved.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "app/tests/test_frame_clock.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "particles/classic/classic_mesh_emitter.h"
#include "particles/classic/classic_particle_affector.h"
#include "particles/classic/classic_particle_collider.h"
#include "particles/classic/classic_particle_module.h"
#include "particles/classic/classic_volume_emitter.h"
#include "render/geometry/meshes/mesh/mesh.h"

// The object system with the classic classes and meshes, a frame clock the test moves, the world
// running and the four streams freshly seeded.
class ClassicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(StartObjectSystem(&RegisterClassicParticleClasses));
    clock = InstallTestFrameClock();
    SetGlobalModeFlag(true);
    GetEngineEventList(kEventListSceneReplacedOthers).InvokeAll();
  }
  void TearDown() override {
    // Entities go first, while the classes and the object system they were made from still exist.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    RemoveTestFrameClock(clock);
    StopObjectSystem();
    UndefineMeshClass();
    ClearFrameHooks();
  }
  Entity* NewEntity(const char* emitterClass, const char* second = nullptr, const char* third = nullptr) {
    // The class names form a list ended by null, so third counts only when second is given.
    Entity* entity = CreateEntityWithComponents(CoreString("classic"), "TransformComponent", emitterClass, second,
                                                third, nullptr);
    // The ASSERT macros return without a value, so a function that returns a pointer has to use
    // EXPECT.
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    return entity;
  }
  template <class T>
  static T* Get(Entity* entity) {
    // The lookup goes by T's own type info, which is what makes the downcast valid.
    return static_cast<T*>(FindComponentOfType(entity, &T::typeInfo));
  }
  // A volume emitter at the origin on its own object (with the extra components asked for).
  ClassicVolumeEmitter* NewVolume(const char* second = nullptr, const char* third = nullptr) {
    return Get<ClassicVolumeEmitter>(NewEntity("ClassicVolumeEmitter", second, third));
  }
  void Step(ClassicParticleEmitter* emitter, float dt) {
    // The clock and the argument get the same dt, so code reading either one sees the same step.
    clock->current.delta = dt;
    emitter->Update(dt);
  }

  FrameClock* clock = nullptr;
  std::vector<Entity*> entities;
};
