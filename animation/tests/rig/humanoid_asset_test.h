// Test fixture: the synthetic humanoid's transform hierarchy and the skeleton asset built from it
// with every body bone mapped.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "animation/rig/skeleton_asset.h"
#include "animation/tests/rig/humanoid_test_rig.h"
#include "objects/tests/transforms/transform_test_support.h"

class HumanoidAssetTest : public TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    Entity* bones[kBodyBoneCount];
    top = MakeHumanoidHierarchy([this](const char* name, Entity* parent) { return NewNode(name, parent); }, bones);
    RigBuildDescription description;
    MapEveryBodyBone(description);
    ASSERT_EQ(std::string(BuildSkeletonAsset(asset, top, description, kRigKindHumanoid, false).CStr()), "");
  }
  void TearDown() override {
    DestroyTree(top);
    TransformTest::TearDown();
  }

  Entity* top = nullptr;
  SkeletonAsset asset{kMemoryTagDefault, 0};
};
