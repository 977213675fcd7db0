// Test fixture for visibility data in a scene: the visibility classes defined, the renderer test
// set-up, a scene renderer set of its own, and helpers that make objects, scene renderers and data
// assets, all torn down in order. A subclass installs the culling kit it tests with (a fake one, or
// the kit's own module).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/scenes/scene_registry.h"
#include "objects/tests/core/tracked_objects.h"
#include "render/lighting/visibility/visibility_data.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

class VisibilitySceneTest : public RendererTest {
 protected:
  virtual void InstallKit() = 0;
  virtual void RemoveKit() = 0;

  void SetUp() override {
    ASSERT_TRUE(DefineVisibilityClasses());
    SetModuleClassRegistration(&RegisterSceneVisibilitySettingsClass);
    RendererTest::SetUp();
    LookUpGlobalSlotTypes();
    InstallKit();
    scene.Construct();
    SetSceneRendererSet(&scene);
  }
  void TearDown() override {
    scene.ReleaseCullingData();
    for (TestRenderer* renderer : registered) {
      renderer->UnregisterFromSceneSet();
      UnregisterObject(renderer);
    }
    scene.ApplyPendingRemovals();
    SetSceneRendererSet(&set);
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Object* object : objects) DestroyObjectNow(object);
    if (SceneRegistry* scenes = GetSceneRegistry()) {
      for (size_t i = 0; i < scenes->GetSceneCount(); ++i) scenes->GetScene(i)->DestroyPerSceneManagers();
      DestroySceneRegistry();
    }
    RemoveKit();
    RendererTest::TearDown();
    scene.Destroy();
    SetModuleClassRegistration(nullptr);
    UndefineVisibilityClasses();
  }
  template <class T>
  T* New() {
    return NewTrackedObject<T>(objects);
  }
  // A renderer in the object table and in the scene set.
  TestRenderer* NewSceneRenderer() {
    TestRenderer* renderer = NewRenderer();
    EXPECT_NE(RegisterNewObject(renderer), nullptr);
    renderer->RegisterInSceneSet();
    registered.push_back(renderer);
    return renderer;
  }
  // An asset with these records whose data block the installed kit made from bytes.
  VisibilityDataAsset* NewAsset(std::vector<VisibilitySceneRecord> records, const uint8_t* bytes, size_t count) {
    auto* asset = New<VisibilityDataAsset>();
    for (const VisibilitySceneRecord& record : records) asset->records.PushBack(record);
    asset->LoadDataBlock(bytes, count);
    return asset;
  }

  SceneRendererSet scene;
  std::vector<Object*> objects;
  std::vector<Entity*> entities;
  std::vector<TestRenderer*> registered;
};
