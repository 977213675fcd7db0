// What the renderer and node tests share: a concrete renderer kind with fixed local bounds, a scene
// renderer set that accepts every renderer and logs its calls, and a fixture with the material
// classes, an active entity to own renderers and the set installed.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"
#include "render/pipeline/nodes/render_node_services.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/textures/materials/tests/material_test_support.h"

class TestRenderer : public Renderer {
 public:
  TestRenderer() : Renderer(1, kMemoryTagDefault, 0) {}
  void UpdateLocalBounds() override {
    ++localBoundsUpdates;
    block.localBounds = AABB{{0, 0, 0}, {1, 2, 3}};
  }
  void RecomputeSortKey() override {
    ++sortKeyComputations;
    Renderer::RecomputeSortKey();
  }
  void ApplyEnabledState() override {
    ++applications;
    if (relinkOnApply) {
      relinkOnApply = false;
      SetInSceneList(true);
      return;
    }
    Renderer::ApplyEnabledState();
  }
  int localBoundsUpdates = 0;
  int sortKeyComputations = 0;
  int applications = 0;
  bool relinkOnApply = false;
};

class RecordingSceneSet : public SceneRendererSetInterface {
 public:
  int32_t AddRenderer(Renderer& renderer) override {
    added.push_back(&renderer);
    return next++;
  }
  Renderable* RemoveRenderer(int32_t index) override {
    removed.push_back(index);
    return nullptr;
  }
  void QueueBoundsUpdate(int32_t index) override { queued.push_back(index); }
  void SetEntryBounds(int32_t, const AABB& bounds) override { lastBounds = bounds; }
  std::vector<Renderer*> added;
  std::vector<int32_t> removed;
  std::vector<int32_t> queued;
  AABB lastBounds{};
  int32_t next = 0;
};

class RendererTest : public MaterialTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineRendererClass());
    MaterialTest::SetUp();
    // The class's static initialisation: the hidden fallback transform.
    Renderer::CreateStaticBatchFallback();
    ASSERT_NE(Renderer::GetFallbackTransform(), nullptr);
    owner = CreateEntityWithComponents(CoreString("owner"), "TransformComponent", nullptr);
    ASSERT_NE(owner, nullptr);
    SetSceneRendererSet(&set);
  }
  void TearDown() override {
    SetSceneRendererSet(nullptr);
    for (TestRenderer* renderer : renderers_) {
      renderer->DeactivateScene();
      renderer->ReleasePropertyBlock();
      delete renderer;
    }
    ProcessPendingSceneRegistrations(true);  // leaves both lists empty for the next test
    DestroyEntityHierarchy(owner);
    // The fallback is protected from destruction until the engine lets it go.
    Entity* fallback = Renderer::GetFallbackTransform()->GetOwner();
    GetEngineEventList(kEventListBeforeDestroyAllObjects).InvokeAll();
    DestroyEntityHierarchy(fallback);
    MaterialTest::TearDown();
    UndefineRendererClass();
  }
  TestRenderer* NewRenderer(bool owned = true) {
    auto* renderer = new TestRenderer();
    if (owned) renderer->SetOwner(owner);
    renderers_.push_back(renderer);
    return renderer;
  }

  Entity* owner = nullptr;
  RecordingSceneSet set;

 private:
  std::vector<TestRenderer*> renderers_;
};
