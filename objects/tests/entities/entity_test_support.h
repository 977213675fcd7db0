// A running object system with the core classes for the Entity, activation, message, global-slot
// and core-class tests: a stand-in transform (class 4) with a parent and children, a few component
// classes that log what the Entity tells them, and helpers that create registered objects.
//
// Test component classes (ids not used by the core table):
//   Component (2)
//     LoggingComponent (350)
//       DerivedLoggingComponent (351)
//     PlainComponent (352)
//     TransformComponent (4)  stand-in: TestTransform
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_activation.h"
#include "objects/core/object_table.h"
#include "objects/tests/test_classes.h"

constexpr ClassId kLoggingComponentId = 350;
constexpr ClassId kDerivedLoggingComponentId = 351;
constexpr ClassId kPlainComponentId = 352;

// What the components were told, in order: "<name> setup 8", "<name> deactivate 0", ...
std::vector<std::string>& EventLog();

class LoggingComponent : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;
  uint32_t GetComponentFlags() const override { return flags; }
  void OnComponentFlagsChanged(uint32_t combinedFlags) override;
  void OnOwnerWillBeDestroyed() override;
  void SetPerObjectBits(uint32_t value) override;

  std::string label = "?";
  // Run after the call is logged.
  std::function<void(LoggingComponent*)> onSetup;
  std::function<void(LoggingComponent*)> onDeactivate;
  uint32_t flags = 0;
  uint32_t lastPassedBits = 0;
  std::vector<uint32_t> flagsSeen;
  static TypeInfo typeInfo;
};

class DerivedLoggingComponent : public LoggingComponent {
 public:
  using LoggingComponent::LoggingComponent;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

class PlainComponent : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

// A transform with just the tree links the activation pass walks.
class TestTransform : public LoggingComponent {
 public:
  using LoggingComponent::LoggingComponent;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  TestTransform* parent = nullptr;
  std::vector<TestTransform*> children;
  static TypeInfo typeInfo;
};

class EntitySystemTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the handlers a test needs before calling it; then sends reach them.
  static void BuildMessageMatrix() { GetMessageRegistry().BuildHandledMatrix(); }

  // A registered Entity after ResetToDefaults, with the given own switch.
  Entity* NewEntity(const char* name = "E", bool activeSelf = false);
  // A registered component of class T (labelled for the log) added with AddComponentInternal.
  template <typename T>
  T* AddNew(Entity* entity, const char* label = "?") {
    T* component = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    if constexpr (std::is_base_of_v<LoggingComponent, T>) component->label = label;
    if (entity != nullptr) entity->AddComponentInternal(component);
    return component;
  }
  // An Entity with a transform, child of parent's transform when parent is given.
  Entity* NewNode(const char* name, bool activeSelf, Entity* parent = nullptr);
  static TestTransform* TransformOf(Entity* entity) { return static_cast<TestTransform*>(GetEntityTransform(entity)); }
  // Destroys an object and, for an Entity, its components.
  static void DestroyWithComponents(Object* object);

  // Walks an active list from its head.
  static std::vector<Entity*> ListEntities(EntityListLinks& head);
};
