// Test fixture: binding resolution started over a real transform hierarchy root "r" > "c" > "g".
#pragma once

#include "animation/bindings/binding_resolution.h"
#include "objects/tests/transforms/transform_test_support.h"

class AnimatedHierarchyTest : public TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    StartBindingResolution();
    root = NewNode("r");
    child = NewNode("c", root);
    grandchild = NewNode("g", child);
  }
  void TearDown() override {
    StopBindingResolution();
    if (root != nullptr) DestroyTree(root);
    TransformTest::TearDown();
  }
  Entity* root = nullptr;
  Entity* child = nullptr;
  Entity* grandchild = nullptr;
};
