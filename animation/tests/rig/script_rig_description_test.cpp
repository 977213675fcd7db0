// Rig descriptions filled by scripts over the real runtime: the managed structures' layouts as the
// 64-bit runtime lays them out, a description of three human and four skeleton bones converted
// field for field into lists that held other records, null arrays, skeleton assets built by the
// script function, and the humanoid pose transfer of scripts with its refusals: an asset without a
// human description, a rebuilt asset, a destroyed transform, a disposed transfer.
#include "animation/rig/script_rig_description.h"

#include <gtest/gtest.h>

#include <string>

#include "animation/module/animation_script_bindings.h"
#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/rig_description.h"
#include "animation/rig/humanoid_tables.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/rig/humanoid_test_rig.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

Entity* gCharacter = nullptr;
RigBuildDescription* gConverted = nullptr;
bool gConvertedResult = false;
SkeletonAsset* gKept = nullptr;

ManagedObject* TestCharacter() { return GetOrCreateScriptObject(gCharacter); }
ManagedObject* TestCharacterTransform() { return GetOrCreateScriptObject(GetTransformOfEntity(gCharacter)); }
ManagedObject* BodyBoneName(int32_t bone) { return NewManagedStringFromCString(GetBodyBoneName(bone)); }
void Convert(const void* description) {
  gConvertedResult = ConvertScriptRigDescription(description, GetScriptRigLayouts(), *gConverted);
}
void Keep(ManagedObject* asset) {
  Object* object = GetNativeObjectOfWrapper(asset);
  gKept = object != nullptr && IsA(object, &SkeletonAsset::typeInfo) ? static_cast<SkeletonAsset*>(object) : nullptr;
}

class ScriptRigDescription : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::furtherClasses = &RegisterSkeletonAssetClass;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterAnimationScriptBindings();
    RegisterAnimationRuntimeBindings6();
    const struct {
      const char* name;
      const void* function;
    } calls[] = {
        {"ManagerScripts.RigScripts::TestCharacter", reinterpret_cast<const void*>(&TestCharacter)},
        {"ManagerScripts.RigScripts::TestCharacterTransform", reinterpret_cast<const void*>(&TestCharacterTransform)},
        {"ManagerScripts.RigScripts::BodyBoneName", reinterpret_cast<const void*>(&BodyBoneName)},
        {"ManagerScripts.RigScripts::Convert", reinterpret_cast<const void*>(&Convert)},
        {"ManagerScripts.RigScripts::Keep", reinterpret_cast<const void*>(&Keep)},
    };
    for (const auto& call : calls) gScriptRuntimeApi.RuntimeAddInternalCall(call.name, call.function);
    gCharacter = MakeHumanoidHierarchy(
        [](const char* name, Entity* parent) {
          Entity* entity = CreateEntityWithFlags(CoreString(name), true, 0, "TransformComponent", nullptr);
          if (parent != nullptr) GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
          return entity;
        },
        bones);
    gConverted = &converted;
    gKept = nullptr;
  }
  void TearDown() override {
    if (gCharacter != nullptr) DestroyEntityHierarchy(gCharacter);
    gCharacter = nullptr;
    if (gKept != nullptr) DestroyObjectNow(gKept);
    gKept = nullptr;
    gConverted = nullptr;
    ScriptManagerTest::TearDown();
    ScriptManagerTest::furtherClasses = nullptr;
  }
  std::string Run(const char* method) { return InvokeStaticText("RigScripts", method); }

  Entity* bones[kBodyBoneCount] = {};
  RigBuildDescription converted;
};

TEST_F(ScriptRigDescription, TheLayoutsAreTheRuntimesWithEightByteReferences) {
  const ScriptRigLayouts& layouts = GetScriptRigLayouts();
  ASSERT_TRUE(layouts.valid);
  // Names at +0 and +8, the floats after them: not the offsets of 4-byte references.
  EXPECT_EQ(layouts.humanBone.boneName, 0u);
  EXPECT_EQ(layouts.humanBone.humanName, 8u);
  EXPECT_EQ(layouts.humanBone.limitMinimum, 16u);
  EXPECT_EQ(layouts.humanBone.axisLength, 52u);
  EXPECT_EQ(layouts.humanBone.useDefaultLimits, 56u);
  EXPECT_EQ(layouts.humanBone.size, 64u);
  EXPECT_EQ(layouts.skeletonBone.position, 16u);
  EXPECT_EQ(layouts.skeletonBone.scale, 44u);
  EXPECT_EQ(layouts.skeletonBone.size, 56u);
  EXPECT_EQ(layouts.description.skeletonBones, 8u);
  EXPECT_EQ(layouts.description.tuning[0], 16u);
  EXPECT_EQ(layouts.description.flag, 44u);
  EXPECT_EQ(layouts.description.size, 48u);
}

TEST_F(ScriptRigDescription, AManagedDescriptionConvertsFieldForFieldReplacingWhatTheListsHeld) {
  // Records from before: all of them must go.
  for (const char* name : {"Old1", "Old2"}) ASSERT_NE(converted.AddHumanBone(name, name), nullptr);
  for (const char* name : {"A", "B", "C", "D", "E"}) ASSERT_NE(converted.AddSkeletonBone(name, ""), nullptr);
  converted.rootName = CoreString("KeptRoot");
  EXPECT_EQ(Run("ConvertSample"), "");
  ASSERT_TRUE(gConvertedResult);

  ASSERT_EQ(converted.humanBones.size, 3u);
  const struct {
    const char* bone;
    const char* human;
    float first;
    uint8_t useLimits;  // words 1, 2, 0: only 1 keeps the set-up limits
  } humans[] = {{"Pelvis", "Hips", 10, 0}, {"Thigh", "LeftUpperLeg", 20, 1}, {"", "Spine", 30, 1}};
  for (size_t i = 0; i < 3; ++i) {
    const HumanBoneMapping& h = converted.humanBones[i];
    EXPECT_STREQ(h.boneName.CStr(), humans[i].bone);
    EXPECT_STREQ(h.humanName.CStr(), humans[i].human);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(h.limits.minimum[k], humans[i].first + k) << i;
      EXPECT_EQ(h.limits.maximum[k], humans[i].first + 3 + k) << i;
      EXPECT_EQ(h.limits.centre[k], humans[i].first + 6 + k) << i;
    }
    EXPECT_EQ(h.limits.axisLength, humans[i].first + 9);
    EXPECT_EQ(h.limits.useLimits, humans[i].useLimits) << i;
  }
  ASSERT_EQ(converted.skeletonBones.size, 4u);
  const char* const names[4][2] = {{"Character", ""}, {"Pelvis", "Character"}, {"Thigh", "Pelvis"}, {"Knee", "Thigh"}};
  for (size_t i = 0; i < 4; ++i) {
    const SkeletonBoneDescription& b = converted.skeletonBones[i];
    const float first = 100.0f * static_cast<float>(i + 1);
    EXPECT_STREQ(b.name.CStr(), names[i][0]);
    EXPECT_STREQ(b.parentName.CStr(), names[i][1]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.position[k], first + k) << i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(b.rotation[k], first + 3 + k) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.scale[k], first + 7 + k) << i;
  }
  for (int i = 0; i < kRigTuningValueCount; ++i) EXPECT_EQ(converted.tuning[i], 0.125f * (i + 1)) << i;
  EXPECT_EQ(converted.humanFlag, 1);
  EXPECT_STREQ(converted.rootName.CStr(), "KeptRoot");  // not the conversion's

  // Null arrays empty the lists.
  EXPECT_EQ(Run("ConvertNothing"), "");
  ASSERT_TRUE(gConvertedResult);
  EXPECT_EQ(converted.humanBones.size, 0u);
  EXPECT_EQ(converted.skeletonBones.size, 0u);
}

TEST_F(ScriptRigDescription, ScriptsBuildAssetsAndTheEngineTellsThemWhyNot) {
  // A description that does not fit: the build error is reported and the asset still comes back,
  // without a human description.
  {
    ReportCapture reports;
    EXPECT_EQ(Run("BuildWithUnknownHumanBone"), "built");
    ASSERT_NE(gKept, nullptr);
    EXPECT_FALSE(gKept->IsHuman());
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.Last().find("Could not build the skeleton of 'Character'"), std::string::npos) << reports.Last();
  }
  DestroyObjectNow(gKept);
  gKept = nullptr;
  ASSERT_EQ(Run("BuildHumanoid"), "built");
  ASSERT_NE(gKept, nullptr);
  EXPECT_TRUE(gKept->IsHuman());
}

TEST_F(ScriptRigDescription, WithoutARootTheHumanoidBuildReportsAndTheGenericBuildRaises) {
  ReportCapture reports;
  EXPECT_EQ(Run("BuildWithoutRoot"),
            "built | NullReferenceException: The root of a generic skeleton is null");
  ASSERT_NE(gKept, nullptr);
  EXPECT_FALSE(gKept->HasDescription());
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("no object given"), std::string::npos) << reports.Last();
}

TEST_F(ScriptRigDescription, AHumanoidAssetAnswersItsBonesAndKeepsOnlyTheSevenTuningValues) {
  ASSERT_EQ(Run("BuildHumanoid"), "built");
  ASSERT_NE(gKept, nullptr);
  HumanoidDescription* human = gKept->GetRigDescription()->GetHuman();
  ASSERT_NE(human, nullptr);
  float before[8] = {human->rootHeight, human->settings67[0], human->settings67[1]};
  for (int i = 0; i < 4; ++i) before[3 + i] = human->twistFactors[i];
  before[7] = human->feetSpacing;
  ASSERT_NE(before[7], 0.25f);
  const std::string seen = Run("Queries");
  // Every body bone is mapped; bone 24 is past the body bones, -1 and 55 are no bones.
  const std::string fixed = "True True True False False 0 0 ";
  ASSERT_EQ(seen.substr(0, fixed.size()), fixed) << seen;
  const float scalar = std::stof(seen.substr(fixed.size()));
  EXPECT_GT(scalar, 0.0f);
  EXPECT_EQ(scalar, gKept->GetHumanBoneFloat(0));
  // Index 6 is the feet spacing; 7 and -1 change nothing.
  EXPECT_EQ(human->feetSpacing, 0.25f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(human->twistFactors[i], before[3 + i]);
  EXPECT_EQ(human->settings67[0], before[1]);
  EXPECT_EQ(human->settings67[1], before[2]);
  EXPECT_EQ(human->rootHeight, before[0]);
}

TEST_F(ScriptRigDescription, AHumanoidAssetGivesItsJointsAndTakesAChannelsRangeInDegrees) {
  ASSERT_EQ(Run("BuildHumanoid"), "built");
  ASSERT_NE(gKept, nullptr);
  // The first body bone with a channel, and that channel's axis.
  int32_t channel = -1;
  int32_t bone = 0;
  int32_t axis = 0;
  for (; bone < kBodyBoneCount && channel < 0; ++bone) {
    for (axis = 0; axis < 3 && channel < 0; ++axis) channel = HumanoidBoneToChannelIndex(bone, axis);
  }
  ASSERT_GE(channel, 0);
  --bone;
  --axis;
  ASSERT_EQ(ChannelToHumanoidBoneIndex(channel), bone);
  CoreString seen;
  ManagedStringToCoreString(seen, InvokeStaticWith("RigScripts", "Joints", nullptr, nullptr, {channel}));
  // Unmapped bones: the identity and the default vector; zero channel values: no rotation; two
  // identity rotations combine into the bone's second rotation.
  EXPECT_STREQ(seen.CStr(), "0,0,0,1 0,0,0,1 1,1,1 0,0,0,1 | 1 0,0,0,1 0,0,0,1 True");
  const HumanoidDescription* human = gKept->GetRigDescription()->GetHuman();
  const Skeleton* skeleton = human->GetSkeleton();
  const JointAxes& joint = skeleton->Axes()[skeleton->Nodes()[human->boneNodes[bone]].axesIndex];
  const float lanes[2][3] = {{joint.limitMinimum.x, joint.limitMinimum.y, joint.limitMinimum.z},
                             {joint.limitMaximum.x, joint.limitMaximum.y, joint.limitMaximum.z}};
  constexpr double kPi = 3.14159265358979323846;
  EXPECT_NEAR(lanes[0][axis], -10.0 * kPi / 180.0, 1e-6);
  EXPECT_NEAR(lanes[1][axis], 20.0 * kPi / 180.0, 1e-6);
}

TEST_F(ScriptRigDescription, APoseTransferOfScriptsRoundTripsAndRefusesWhatItCannotRun) {
  // A generic asset has no human description: no transfer is made.
  ASSERT_EQ(Run("BuildGeneric"), "built");
  ASSERT_NE(gKept, nullptr);
  EXPECT_FALSE(gKept->IsHuman());
  EXPECT_EQ(Run("MakeTransfer"), "ArgumentException: A humanoid pose transfer needs a skeleton asset with a human "
                                 "description");
  DestroyObjectNow(gKept);
  gKept = nullptr;

  ASSERT_EQ(Run("BuildHumanoid"), "built");
  ASSERT_EQ(Run("MakeTransfer"), "made");
  EXPECT_EQ(Run("RoundTrip"), "same");
  EXPECT_EQ(Run("ReadWithShortChannels"), "ArgumentException: The channel values must hold 92 values");

  // Rebuilt: the old description is freed, and the transfer refuses to read it.
  RigBuildDescription description;
  MapEveryBodyBone(description);
  ASSERT_STREQ(BuildSkeletonAsset(*gKept, gCharacter, description, kRigKindHumanoid, false).CStr(), "");
  EXPECT_EQ(Run("RoundTrip").rfind("InvalidOperationException: The skeleton asset's description was replaced", 0), 0u);

  // A new transfer runs until a transform it writes is destroyed.
  ASSERT_EQ(Run("MakeTransfer"), "made");
  EXPECT_EQ(Run("RoundTrip"), "same");
  DestroyEntityHierarchy(bones[kBodyBoneCount - 1]);
  EXPECT_EQ(Run("RoundTrip"),
            "InvalidOperationException: The skeleton asset or a transform of the humanoid pose transfer was destroyed");
  // Disposed, its pose bindings answer false.
  EXPECT_EQ(Run("DisposeTransfer"), "apply False, read False");
}

}  // namespace
