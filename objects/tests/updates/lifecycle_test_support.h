// The destruction tests' object system (real transforms, the rule stand-ins) plus an enableable
// component that logs what it is told and takes part in the frame update registry, for the tests of
// enableable components, update registries, timed calls, scene loading, the sweep and cloning.
//   EnableableComponent (8)
//     UpdatingComponent (355)   logs BecameActive / BecameInactive / FrameUpdate; links while live
//   Component (2)
//     ReferringComponent (356)  holds one object reference (transferred)
//   GlobalManager (6)
//     ReferringManager (357)    holds one object reference (transferred)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "objects/core/manager_object.h"
#include "objects/entities/enableable_component.h"
#include "objects/tests/destruction/rules_test_support.h"
#include "objects/updates/ordered_update_registries.h"

constexpr ClassId kUpdatingComponentId = 355;
constexpr ClassId kReferringComponentId = 356;
constexpr ClassId kReferringManagerId = 357;

// What the updating components did, in order: "<label> active", "<label> inactive", "<label> frame",
// "<label> level <build index>" for the level-loaded message.
std::vector<std::string>& UpdateLog();

class UpdatingComponent : public EnableableComponent {
 public:
  using EnableableComponent::EnableableComponent;
  ~UpdatingComponent() override { OrderedListRegistry::Unlink(&frameNode); }
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void BecameActive() override;
  void BecameInactive() override;
  void FrameUpdate() override;

  // Links into the frame registry under the component's key.
  void LinkFrame();
  std::string label = "?";
  int32_t orderKey = kEngineComponentOrderKey;
  bool linkWhileLive = true;
  std::function<void(UpdatingComponent*)> onFrame;
  OrderedListNode frameNode;
  static TypeInfo typeInfo;
};

class ReferringComponent : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  GlobalObjectId target = 0;
  int32_t value = 0;
  static TypeInfo typeInfo;
};

class ReferringManager : public GlobalManager {
 public:
  using GlobalManager::GlobalManager;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  GlobalObjectId target = 0;
  static TypeInfo typeInfo;
};

class LifecycleTest : public RulesTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static UpdatingComponent* AddUpdating(Entity* entity, const char* label, int32_t orderKey = -1);
  static UpdatingComponent* NewUpdating(const char* label, int32_t orderKey = -1);
};
