// Test fixture: the object system with the clip asset and clip player classes and a component with
// one float field, a frame clock whose time the tests set, binding resolution, and an entity "root"
// with a transform, the float component and a clip player, plus a child "arm". Clips are made with
// a position track on "arm" and a float track on the root's float component.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_player.h"
#include "animation/clips/clip_player_lists.h"
#include "app/frame_clock.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"

constexpr ClassId kClassIdFloatHolder = 362;
constexpr MemoryTag kPlayerTestTag = 40;

class FloatHolder : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  float value = -1;
  static TypeInfo typeInfo;
};

// Destroys the entity's subtree, deepest first.
void DestroyEntityTree(Entity* entity);

class ClipPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Entity* NewEntity(const char* name, Entity* parent);
  template <class T>
  T* AddComponent(Entity* entity, const TypeInfo* type) {
    auto* component = static_cast<T*>(CreateObjectOfType(type, 0, kPlayerTestTag, kCreateRegisterLocked));
    component->ResetToDefaults();
    entity->AddComponentInternal(component);
    return component;
  }
  // A legacy clip over [0, length]: "arm" moves along x from 0 to armEnd, the float goes from 0 to
  // floatEnd.
  ClipAsset* NewClip(const char* name, int32_t wrapMode, float length = 1, float armEnd = 4, float floatEnd = 1);
  void Update(double time) {
    clock->current.time = time;
    player->Update(time);
  }
  float ArmX() const { return GetTransformOfEntity(arm)->GetLocalPosition().x; }

  FrameClock* clock = nullptr;
  Entity* root = nullptr;
  Entity* arm = nullptr;
  FloatHolder* holder = nullptr;
  ClipPlayerComponent* player = nullptr;
  std::vector<GlobalObjectId> madeClips;
  ReportCapture reports;
};
