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
#include "objects/interfaces/global_slots.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_module_registration.h"
#include "particles/modules/particle_property.h"

inline uint32_t ParticleTestSeed() { return 5u; }

// The value types of the properties registerProperties lists for owner, in their order.
inline std::vector<int32_t> RegisteredPropertyTypes(void (*registerProperties)(const void*, ParticlePropertyList&),
                                                    const void* owner) {
  ParticlePropertyList list;
  registerProperties(owner, list);
  std::vector<int32_t> types;
  for (const ParticleAnimatedProperty& property : list) types.push_back(property.valueType);
  list.FreeStorage();
  return types;
}

// The object system with the particle classes, a frame clock the test moves, and a manager seeded
// with 5. Jobs run inline (no scheduler).
class ParticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetParticleSeedSource(&ParticleTestSeed);
    ASSERT_TRUE(StartObjectSystem(&RegisterParticleClasses));
    clock = InstallTestFrameClock();
    SetGlobalModeFlag(true);
    manager = GetParticleEffectManager();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    RemoveTestFrameClock(clock);
    StopObjectSystem();
    SetParticleSeedSource(nullptr);
    ClearFrameHooks();
  }
  // A system that has not played yet (created while the world does not run, so it does not start by
  // itself).
  ParticleEffectComponent* NewSystem() {
    SetGlobalModeFlag(false);
    Entity* entity =
        CreateEntityWithComponents(CoreString("p"), "TransformComponent", "ParticleEffectComponent", nullptr);
    SetGlobalModeFlag(true);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    return static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo));
  }
  // Hooks 61 and 71 of one frame.
  void RunFrame() {
    GetFrameHook(kParticleUpdateFrameHookSlot)();
    GetFrameHook(kParticleRetireFrameHookSlot)();
  }

  FrameClock* clock = nullptr;
  ParticleEffectManager* manager = nullptr;
  std::vector<Entity*> entities;
};
