// The humanoid layout's bindings over the real runtime: 92 channels and 54 bones, every mapped
// (bone, axis) channel leads back to its bone (and every channel is reached once), indexes outside
// the layout answer -1 or false, and the name lists come out whole.
#include <gtest/gtest.h>

#include <string>

#include "animation/module/animation_script_bindings.h"
#include "animation/rig/human_names.h"
#include "animation/rig/humanoid_bone_queries.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

class HumanoidLayoutBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterAnimationRuntimeBindings2();
    ASSERT_TRUE(BuildHumanNameLists());
  }
  void TearDown() override {
    FreeHumanNameLists();
    ScriptManagerTest::TearDown();
  }
};

TEST_F(HumanoidLayoutBindings, BonesAndChannelsMapBothWaysAndTheNamesComeWhole) {
  const std::string required = std::to_string(CountRequiredHumanBones());
  EXPECT_EQ(InvokeStaticText("HumanoidLayoutScripts", "Layout"),
            "92 54 mapped 92 wrong 0 outside -1 -1 parents -1 -1 required True False " + required + " names 92 54");
}

}  // namespace
