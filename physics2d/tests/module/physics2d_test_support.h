// The 2D physics tests' fixture: the module started (its interface published), the object system
// with the module's classes (so the scene record and its world exist from the settings class's
// static init), and settings in slot 16; torn down in the engine's order.
#pragma once

#include <gtest/gtest.h>

#include "app/frame/frame_hooks.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"

// While set, the module's interface allocation fails (see the test program's allocator wrap).
extern bool gFailPhysics2DInterfaceAllocation;

inline void DestroyPhysics2DTestObjects() {
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagDefault;
  CollectObjectsOfClass(Object::GetRootTypeInfo(), objects, 0);
  for (Object* object : objects) DestroyObjectNow(object);
  objects.FreeStorage();
}

class Physics2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartPhysics2DModule(nullptr);
    ASSERT_TRUE(StartObjectSystem(registerClasses));
    settings = static_cast<Physics2DSystem*>(
        CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(settings, nullptr);
    settings->ResetToDefaults();
    SetGlobalSlot(kSlotPhysics2DSystem, settings);
  }
  void TearDown() override {
    DestroyPhysics2DTestObjects();
    StopObjectSystem();
    StopPhysics2DModule(nullptr);
    ClearFrameHooks();
  }

  static PhysicsWorld2D* World() { return GetSceneWorld2D(); }

  Physics2DSystem* settings = nullptr;
  // What the object system registers (a fixture adds its own test classes).
  void (*registerClasses)() = &RegisterPhysics2DClasses;
};
