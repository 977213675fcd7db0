// The component tests' fixture: the manager fixture with a frame clock the test moves, the world
// running (the global mode flag set), a walled mesh like the sample's and helpers that make agent,
// link and plain transform entities. Jobs run inline (no scheduler).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "foundation/text/core_string.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_link_component.h"
#include "navigation/tests/manager/navigation_manager_test_support.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"

class NavigationComponentTest : public NavigationManagerTest {
 protected:
  void SetUp() override {
    NavigationManagerTest::SetUp();
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.time = 1.0;
    clock->current.delta = 0.04f;
    SetGlobalSlot(kSlotFrameClock, clock);
    SetGlobalModeFlag(true);
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    entities.clear();
    SetGlobalSlot(kSlotFrameClock, nullptr);
    delete clock;
    SetGlobalModeFlag(false);
    NavigationManagerTest::TearDown();
  }

  // Two 8 x 8 tiles of 2 m cells (columns 0 to 7, rows 0 to 3) without the wall cells x 6..8,
  // z 0..6.
  NavigationMeshAsset* WalledAsset() {
    NavigationMeshAsset* asset = NewAsset();
    asset->SetName("walled");
    asset->buildSettings = NavigationTestBuildSettings();
    EXPECT_TRUE(ResizeArrayElements(asset->tiles, 2, kMemoryTagDefault));
    const std::vector<NavigationTileBlob> tiles = NavigationWalledTiles();
    for (size_t i = 0; i < tiles.size(); ++i) {
      SetTileBytes(asset->tiles.data[i], tiles[i].data(), static_cast<size_t>(tiles[i].size()));
    }
    return asset;
  }
  // One tile holding the cells at columns 0 and 2 of row 0, which nothing joins.
  NavigationMeshAsset* TwoIslandAsset() {
    NavigationMeshAsset* asset = NewAsset();
    asset->SetName("islands");
    asset->buildSettings = NavigationTestBuildSettings();
    EXPECT_TRUE(ResizeArrayElements(asset->tiles, 1, kMemoryTagDefault));
    const NavigationTileBlob blob = NavigationCellTile(0, 0, 4, 2.0f, {{0, 0}, {2, 0}});
    SetTileBytes(asset->tiles.data[0], blob.data(), static_cast<size_t>(blob.size()));
    return asset;
  }
  void LoadWalledMesh() { ASSERT_NE(manager->LoadAsset(WalledAsset()), 0); }

  Entity* NewEntity(const char* name, const char* component) {
    Entity* entity = CreateEntityWithComponents(CoreString(name), "TransformComponent", component, nullptr);
    EXPECT_NE(entity, nullptr);
    if (entity != nullptr) entities.push_back(entity);
    return entity;
  }
  static TransformComponent* TransformOf(Entity* entity) { return GetTransformOfEntity(entity); }

  // An agent standing at position (in the crowd when a mesh is loaded).
  NavigationAgent* NewAgent(const Float3& position) {
    Entity* entity = NewEntity("agent", "NavigationAgent");
    auto* agent = static_cast<NavigationAgent*>(FindComponentOfType(entity, &NavigationAgent::typeInfo));
    agent->PlaceAt(position);
    return agent;
  }
  // A plain transform at position.
  TransformComponent* NewTransform(const Float3& position) {
    Entity* entity = CreateEntityWithComponents(CoreString("end"), "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    TransformComponent* transform = TransformOf(entity);
    transform->SetWorldPosition(position);
    return transform;
  }

  CrowdSimulation& Crowd() { return *manager->GetCrowd(); }
  SimulatedAgent& CrowdAgentOf(NavigationAgent* agent) { return Crowd().GetAgent(agent->crowdHandle); }

  FrameClock* clock = nullptr;
  std::vector<Entity*> entities;
};
