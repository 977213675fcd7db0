// The object system with the real transform class for the transform tests: a listener component
// that logs the transform messages its Entity receives, helpers that build Entities with transforms,
// a teardown that destroys whole trees, the hierarchy invariant checker the tests run after their
// operations, and a naive recursive reference of world matrices.
//
// Test classes: Component (2) / TransformListener (360).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity.h"
#include "objects/core/object_table.h"
#include "objects/tests/test_classes.h"
#include "objects/transforms/transform.h"

constexpr ClassId kTransformListenerId = 360;

// What listeners received, in order: "<entity> TransformChanged 0x13", "<entity> ParentChanged", ...
std::vector<std::string>& MessageLog();

class TransformListener : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void Deactivate(int32_t mode) override;
  // Run after the message is logged.
  std::function<void(TransformListener*, const MessageDescriptor&, const MessagePayload&)> onMessage;
  // Run while the owner's deactivation pass tells this component.
  std::function<void(TransformListener*)> onDeactivate;
  static TypeInfo typeInfo;
};

class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An Entity with a transform (created at run time, then added), optionally with a listener, and
  // under parent (keeping the world pose) when given.
  Entity* NewNode(const char* name, Entity* parent = nullptr, bool listener = false, bool active = true);
  // A bare transform that belongs to no Entity, set up as at run time.
  TransformComponent* NewBareTransform();
  TransformListener* AddListener(Entity* entity);
  // An Entity with a transform as a loader leaves it: linked under parent by pointers only, nothing
  // set up. CompleteLoaded then sets up the transforms (the first builds its whole tree, exactly
  // sized) and the Entities, in the given order.
  Entity* NewLoadedNode(const char* name, Entity* parent = nullptr, Float3 position = {0, 0, 0});
  static void CompleteLoaded(const std::vector<Entity*>& entities);
  static TransformComponent* T(Entity* entity) { return GetTransformOfEntity(entity); }
  // Detaches the subtree as the destruction of an Entity hierarchy does and destroys its objects,
  // deepest first, each Entity's components before it.
  static void DestroyTree(TransformComponent* transform);
  static void DestroyTree(Entity* entity) { DestroyTree(T(entity)); }
  static void ClearLog() { MessageLog().clear(); }
};

// The invariants of the hierarchy that holds transform: the chain from node 0 is the pre-order of the
// children arrays, every transform refers back to its node, parent indices and subtree sizes are
// exact, the free chain is disjoint and complete, transform types match the scales, and a queued
// hierarchy sits at its queue position.
::testing::AssertionResult CheckHierarchy(const TransformComponent* transform);
// CheckHierarchy for every registered parentless transform.
::testing::AssertionResult CheckAllHierarchies();

// World matrix by recursion over parent pointers in double precision, from the node poses.
struct ReferenceMatrix {
  double m[16];
  double Get(int row, int column) const { return m[column * 4 + row]; }
};
// With absolute true every element is replaced by its absolute value before the products: the result
// bounds the magnitude of the terms that sum to each element, which scales the rounding error.
ReferenceMatrix ReferenceLocalToWorld(const TransformComponent* transform, bool absolute = false);

// Node indices of the chain from node 0, and the pre-order of the children arrays.
std::vector<int32_t> ChainOrder(const TransformHierarchy* h);
std::vector<const TransformComponent*> PreOrder(const TransformComponent* root);

::testing::AssertionResult Near(const Float3& actual, const Float3& expected, float tolerance = 1e-5f);
::testing::AssertionResult Near(const Quat& actual, const Quat& expected, float tolerance = 1e-5f);
