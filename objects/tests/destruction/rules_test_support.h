// The object system with the real transform, the standard test classes and stand-ins for the
// component classes the requirement rules name, for the destruction, deletion-thread, rule, creation
// and repair tests:
//   Object (0) / CountedObject (362)
//   AssetObject (130) / TestAsset (364)
//   Component (2)
//     ScriptComponentStandIn (114, defined for the tests)
//     TransformComponent (4) / LayoutTransformStandIn (224, defined for the tests)
//     RecordingComponent (361)       logs its destructor (label, thread) and runs hooks
//     RigidBody2DStandIn (50)        requires the transform
//     Collision2DStandIn (53)
//     Joint2DStandIn (230)           requires the 2D rigid body
//     RigidBodyStandIn (54)          conflicts with the 2D physics classes
//     CapsuleCollisionStandIn (136)  allowed more than once
//     AudioBaseStandIn (180)         abstract
//       SoundEmitterStandIn (82)
//     AudioFilterStandIn (169)       requires the abstract audio base
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "objects/core/asset_object.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "objects/tests/test_classes.h"
#include "objects/transforms/transform.h"

constexpr ClassId kRecordingComponentId = 361;
constexpr ClassId kCountedObjectId = 362;
constexpr ClassId kTestAssetId = 364;

class TestAsset : public AssetObject {
 public:
  using AssetObject::AssetObject;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

// A plain object (no Entity, no component) that counts its destructions.
class CountedObject : public Object {
 public:
  using Object::Object;
  ~CountedObject() override { destroyedCount.fetch_add(1); }
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static std::atomic<int> destroyedCount;
};

class RecordingComponent : public Component {
 public:
  using Component::Component;
  ~RecordingComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void Deactivate(int32_t mode) override;
  void OnOwnerWillBeDestroyed() override;
  std::string label;
  std::function<void(RecordingComponent*)> onDeactivate;
  int deactivations = 0;
  int ownerWillBeDestroyedCalls = 0;
  static TypeInfo typeInfo;
};

// Destructor log: labels in order and whether each ran on the main thread.
struct DestructorLog {
  std::mutex mutex;
  std::vector<std::string> labels;
  std::vector<bool> onMainThread;
};
DestructorLog& GetDestructorLog();

#define RULE_STAND_IN(Name, Parent)                                          \
  class Name : public Parent {                                               \
   public:                                                                   \
    using Parent::Parent;                                                    \
    TypeInfo* GetTypeInfo() const override { return &typeInfo; }             \
    static TypeInfo typeInfo;                                                \
  };
RULE_STAND_IN(RigidBody2DStandIn, Component)
RULE_STAND_IN(Collision2DStandIn, Component)
RULE_STAND_IN(Joint2DStandIn, Component)
RULE_STAND_IN(RigidBodyStandIn, Component)
RULE_STAND_IN(CapsuleCollisionStandIn, Component)
RULE_STAND_IN(AudioBaseStandIn, Component)
RULE_STAND_IN(SoundEmitterStandIn, AudioBaseStandIn)
RULE_STAND_IN(AudioFilterStandIn, Component)
#undef RULE_STAND_IN

// The script component (class 114), defined for the tests; the script bridge stand-in keeps its class.
class ScriptComponentStandIn : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

// The layout transform (class 224, a TransformComponent), defined for the tests.
class LayoutTransformStandIn : public TransformComponent {
 public:
  using TransformComponent::TransformComponent;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A run-time Entity with a transform, under parent when given.
  static Entity* NewNode(const char* name, Entity* parent = nullptr);
  static RecordingComponent* AddRecording(Entity* entity, const char* label);
  // A registered component of the class, not attached.
  static Component* NewComponent(ClassId classId);
  static std::vector<ClassId> ClassesOf(const Entity* entity);
};
