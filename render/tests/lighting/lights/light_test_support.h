// The light tests' set-up: the object system with the light and texture classes on the recording
// device, lights on Entities of their own, and the command-buffer hooks as a test sees them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "objects/transforms/transform.h"
#include "render/lighting/lights/light.h"
#include "render/tests/loose_objects.h"
#include "render/textures/tests/texture_test_support.h"

// Each table is a distinct token; a duplicate remembers what it was made from.
struct TestCommandBufferTable {
  const TestCommandBufferTable* duplicateOf;
};

class TestCommandBufferHooks : public LightCommandBufferHooks {
 public:
  ~TestCommandBufferHooks() override {
    for (TestCommandBufferTable* table : tables) delete table;
  }
  CommandBufferEventTable* CreateTable(int32_t) override { return Make(nullptr); }
  CommandBufferEventTable* DuplicateTable(const CommandBufferEventTable* table) override {
    return Make(reinterpret_cast<const TestCommandBufferTable*>(table));
  }
  void DestroyTable(CommandBufferEventTable* table) override {
    if (table != nullptr) ++destroyed;
  }
  // The tokens hold no buffers.
  void ReleaseAll(CommandBufferEventTable*) override {}
  CommandBufferEventTable* Make(const TestCommandBufferTable* source) {
    tables.push_back(new TestCommandBufferTable{source});
    return reinterpret_cast<CommandBufferEventTable*>(tables.back());
  }
  std::vector<TestCommandBufferTable*> tables;
  int32_t destroyed = 0;
};

class LightTestBase : public TextureTest {
 protected:
  void SetUp() override {
    SetLightCommandBufferHooks(&commandBuffers);
    DefineLightClass();
    TextureTest::SetUp();
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Object* object : loose) DestroyObjectNow(object);
    TextureTest::TearDown();
    UndefineLightClass();
    SetLightCommandBufferHooks(nullptr);
  }

  // A light on an active Entity with a transform, after reset.
  Light* NewLight(int32_t type = kLightTypePoint) {
    Entity* entity = CreateEntityWithComponents("light", "TransformComponent", "Light", nullptr);
    entities.push_back(entity);
    Light* light = static_cast<Light*>(FindComponentOfType(entity, &Light::typeInfo));
    light->SetType(type);
    return light;
  }
  // A light of its own, not on an Entity.
  Light* NewLooseLight() {
    return NewLooseObject<Light>(loose);
  }

  TestCommandBufferHooks commandBuffers;
  std::vector<Entity*> entities;
  std::vector<Object*> loose;
};
