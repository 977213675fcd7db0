// Building skeleton assets from transform hierarchies: the walk and its node ids, paths and name
// hashes, the generic root and its chain, the reference skeleton's pose and name filter, the
// humanoid mapping and hierarchy checks, and bad build descriptions, which leave the asset as it was.
#include "animation/rig/rig_build_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/human_names.h"
#include "animation/rig/humanoid_rig_mapping.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/rig/humanoid_test_rig.h"
#include "foundation/hashes/crc32.h"
#include "foundation/tests/report_capture.h"
#include "objects/tests/transforms/transform_test_support.h"

namespace {

// Builds skeleton assets from small transform hierarchies and compares the result with ids hashed
// here from the expected paths and names. Most tests fill a RigBuildDescription, pass it with a
// top entity to BuildSkeletonAsset and read the rig back from the asset. The builder returns an
// error text that is empty on success, so one string tells both whether a build went through and
// why it did not. Builds expected to fail run under a ReportCapture. The last two tests call the
// mapping check and the collecting and pruning passes directly, without an asset.
uint32_t Crc(const char* text) { return Crc32(text, std::strlen(text)); }

// Holds the chain A > B > C, with B 0.5 above A and C 0.25 above B, which serves the generic
// builds. Humanoid hierarchies are made on request and stand apart from it.
class RigBuild : public TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    a = NewNode("A");
    b = NewNode("B", a);
    c = NewNode("C", b);
    T(b)->SetLocalPosition(Float3{0, 0.5f, 0});
    T(c)->SetLocalPosition(Float3{0, 0.25f, 0});
  }
  void TearDown() override {
    // Destroying a top takes its whole tree, so nodes a test hangs below a humanoid or below A
    // need no cleanup of their own.
    for (Entity* top : tops) DestroyTree(top);
    DestroyTree(a);
    TransformTest::TearDown();
  }
  Entity* MakeHumanoid(Entity* bones[kBodyBoneCount]) {
    Entity* top = MakeHumanoidHierarchy([this](const char* name, Entity* parent) { return NewNode(name, parent); }, bones);
    tops.push_back(top);
    return top;
  }

  Entity* a = nullptr;
  Entity* b = nullptr;
  Entity* c = nullptr;
  std::vector<Entity*> tops;
};

// The top's path is empty and its id is therefore 0. For C the two hashes differ: its id comes
// from "B/C", its name hash from "C" alone. In a plain chain the parent of node i is i - 1, which
// gives -1 for the top.
TEST_F(RigBuild, NodeIdsArePathsBelowTheTopAndNameHashesTheirLastComponent) {
  SkeletonAsset asset(kMemoryTagDefault, 0);
  RigBuildDescription description;
  ASSERT_EQ(std::string(BuildSkeletonAsset(asset, a, description, kRigKindGeneric, false).CStr()), "");
  const RigDescription* rig = asset.GetRigDescription();
  ASSERT_NE(rig, nullptr);
  const Skeleton* skeleton = rig->GetSkeleton();
  ASSERT_EQ(skeleton->nodeCount, 3u);
  EXPECT_EQ(Crc(""), 0u);
  const char* const paths[3] = {"", "B", "B/C"};
  const char* const names[3] = {"", "B", "C"};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(skeleton->Identifiers()[i], Crc(paths[i])) << i;
    EXPECT_EQ(skeleton->Nodes()[i].parent, static_cast<int32_t>(i) - 1);
    ASSERT_NE(asset.GetNameTable().Find(Crc(paths[i])), nullptr);
    EXPECT_STREQ(asset.GetNameTable().Find(Crc(paths[i]))->CStr(), paths[i]);
  }
  ASSERT_EQ(rig->nameHashes.count, 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(rig->nameHashes.Elements()[i], Crc(names[i])) << i;
  EXPECT_FLOAT_EQ(rig->GetScenePose()->Transforms()[1].position.y, 0.5f);
  // With no reference skeleton in the description, the reference pose takes the transforms' own
  // values, as the scene pose does.
  EXPECT_FLOAT_EQ(rig->GetReferencePose()->Transforms()[2].position.y, 0.25f);
  EXPECT_EQ(rig->GetHuman(), nullptr);
}

// The build starts at B, which still has A as its parent; only an entity without a parent can be
// the top.
TEST_F(RigBuild, AnObjectBelowAnotherIsRefusedNamingBothAndNothingIsKept) {
  SkeletonAsset asset(kMemoryTagDefault, 0);
  RigBuildDescription description;
  ReportCapture reports;
  const std::string error = BuildSkeletonAsset(asset, b, description, kRigKindGeneric, false).CStr();
  EXPECT_NE(error.find("'B'"), std::string::npos) << error;
  EXPECT_NE(error.find("'A'"), std::string::npos) << error;
  EXPECT_FALSE(asset.HasDescription());
  EXPECT_GE(reports.Count(), 1u);
}

TEST_F(RigBuild, GenericRootNamesAndTheNameFilter) {
  struct Case {
    int32_t kind;
    const char* rootName;
    bool filter;  // the reference skeleton names A and C
    bool builds;
    int32_t rootIndex;
    uint32_t nodes;
  };
  // An empty root name is a valid way to ask for no root and gives index -1, while a name found
  // nowhere is refused for kRigKindGeneric. A refused case never reaches the checks on its index
  // and node count, so their values there are placeholders.
  const Case cases[] = {
      {kRigKindGeneric, "B", false, true, 1, 3},
      {kRigKindGeneric, "", false, true, -1, 3},
      {kRigKindGeneric, "Nothing", false, false, -1, 0},
      // Another generic kind does not check the name: no bone, no root.
      {5, "Nothing", false, true, -1, 3},
      // B is filtered out: C is still taken; the root names no collected bone.
      {kRigKindGeneric, "B", true, true, -1, 2},
      // C's parent was dropped: its root chain would be broken.
      {kRigKindGeneric, "C", true, false, -1, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.rootName) + (test.filter ? " filtered" : ""));
    SkeletonAsset asset(kMemoryTagDefault, 0);
    RigBuildDescription description;
    description.rootName = test.rootName;
    description.rootRotation[1] = 0.6f;
    description.rootRotation[3] = 0.8f;
    // These entries are present in every case, but they limit which transforms are collected only
    // when the filter flag is passed.
    description.AddSkeletonBone("A", "");
    description.AddSkeletonBone("C", "A");
    ReportCapture reports;
    const std::string error = BuildSkeletonAsset(asset, a, description, test.kind, test.filter).CStr();
    EXPECT_EQ(error.empty(), test.builds) << error;
    if (!test.builds) {
      EXPECT_FALSE(asset.HasDescription());
      EXPECT_NE(error.find(test.rootName), std::string::npos) << error;
      continue;
    }
    const RigDescription* rig = asset.GetRigDescription();
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->GetSkeleton()->nodeCount, test.nodes);
    EXPECT_EQ(rig->rootNodeIndex, test.rootIndex);
    if (test.rootIndex < 0) {
      EXPECT_EQ(rig->GetRootChainSkeleton(), nullptr);
      // The rotation given in the description is applied only together with a root bone; without
      // one the root transform stays the identity.
      EXPECT_EQ(rig->rootTransform.rotation.w, 1.0f);
      EXPECT_EQ(rig->rootTransform.rotation.y, 0.0f);
    } else {
      const Skeleton* chain = rig->GetRootChainSkeleton();
      ASSERT_NE(chain, nullptr);
      // The chain runs from the top down to the root bone, here A and B; C lies below the root and
      // is left out.
      ASSERT_EQ(chain->nodeCount, 2u);
      EXPECT_EQ(chain->Identifiers()[1], Crc("B"));
      EXPECT_EQ(chain->Nodes()[1].parent, 0);
      EXPECT_EQ(rig->rootChainToMainNodes.Elements()[1], 1);
      EXPECT_FLOAT_EQ(rig->rootTransform.rotation.y, 0.6f);
    }
    if (test.filter) {
      // A and C; C hangs under nothing collected.
      EXPECT_EQ(rig->GetSkeleton()->Identifiers()[1], Crc("B/C"));
      EXPECT_EQ(rig->GetSkeleton()->Nodes()[1].parent, -1);
    }
  }
}

TEST_F(RigBuild, TheReferenceSkeletonSetsTheReferencePoseByName) {
  SkeletonAsset asset(kMemoryTagDefault, 0);
  RigBuildDescription description;
  // The first entry goes to bone 0 whatever it names; the others by name among the later bones.
  SkeletonBoneDescription* first = description.AddSkeletonBone("Elsewhere", "");
  // The returned entry is written before the next bone is added, so the test does not rely on the
  // pointer staying valid while the list grows.
  first->position[0] = 7;
  SkeletonBoneDescription* second = description.AddSkeletonBone("C", "B");
  second->scale[1] = 3;
  // This entry matches no bone and is passed over: the 9 must turn up nowhere. The same kind of
  // entry is refused further down, where checkReference is set.
  description.AddSkeletonBone("Missing", "B")->position[0] = 9;
  ASSERT_EQ(std::string(BuildSkeletonAsset(asset, a, description, kRigKindGeneric, false).CStr()), "");
  const RigDescription* rig = asset.GetRigDescription();
  const PoseTransform* reference = rig->GetReferencePose()->Transforms();
  EXPECT_FLOAT_EQ(reference[0].position.x, 7);
  EXPECT_FLOAT_EQ(reference[2].scale.y, 3);
  EXPECT_FLOAT_EQ(reference[1].position.x, 0);
  // The scene pose stays as the transforms are.
  EXPECT_FLOAT_EQ(rig->GetScenePose()->Transforms()[0].position.x, 0);
}

TEST_F(RigBuild, AFilterThatTakesNothingGivesAnEmptySkeleton) {
  SkeletonAsset asset(kMemoryTagDefault, 0);
  RigBuildDescription description;
  description.AddSkeletonBone("Nobody", "");
  ReportCapture reports;
  ASSERT_EQ(std::string(BuildSkeletonAsset(asset, a, description, kRigKindGeneric, true).CStr()), "");
  EXPECT_EQ(asset.GetRigDescription()->GetSkeleton()->nodeCount, 0u);
  EXPECT_EQ(asset.GetRigDescription()->rootNodeIndex, -1);
  // A humanoid build over nothing is refused.
  MapEveryBodyBone(description);
  // The asset already holds a description from the generic build, and the refused one must leave
  // it in place.
  EXPECT_FALSE(std::string(BuildSkeletonAsset(asset, a, description, kRigKindHumanoid, true).CStr()).empty());
  EXPECT_EQ(asset.GetRigDescription()->GetSkeleton()->nodeCount, 0u);
}

TEST_F(RigBuild, ARefusedScratchBlockIsReportedAndChangesNothing) {
  SkeletonAsset asset(kMemoryTagDefault, 0);
  RigBuildDescription description;
  ASSERT_EQ(std::string(BuildSkeletonAsset(asset, a, description, kRigKindGeneric, false).CStr()), "");
  const RigDescription* before = asset.GetRigDescription();
  ReportCapture reports;
  std::string error;
  {
    // A request for a whole kRigBuildBlockSize is above this limit and fails, while requests up to
    // half that size still go through. The inner scope ends the refusal before the checks run.
    FailAllocationsAbove refuse(kRigBuildBlockSize / 2);
    error = BuildSkeletonAsset(asset, c, description, kRigKindGeneric, false).CStr();
  }
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(asset.GetRigDescription(), before);
  EXPECT_GE(reports.Count(), 1u);
}

TEST_F(RigBuild, AHumanoidHierarchyBuildsAHumanDescription) {
  Entity* bones[kBodyBoneCount];
  Entity* top = MakeHumanoid(bones);
  SkeletonAsset asset(kMemoryTagDefault, 0);
  RigBuildDescription description;
  MapEveryBodyBone(description);
  description.tuning[6] = 0.25f;
  // MapEveryBodyBone adds the bones in order, so entry i of the list is body bone i. The pointer
  // is taken after the last addition.
  HumanBoneMapping* limited = description.humanBones.data + 15;  // LeftLowerArm
  limited->limits.useLimits = 1;
  limited->limits.minimum[1] = -90;
  limited->limits.maximum[1] = 45;
  ASSERT_EQ(std::string(BuildSkeletonAsset(asset, top, description, kRigKindHumanoid, false).CStr()), "");
  ASSERT_TRUE(asset.IsHuman());
  const RigDescription* rig = asset.GetRigDescription();
  const HumanoidDescription* human = rig->GetHuman();
  const Skeleton* humanSkeleton = human->GetSkeleton();
  // The 24 mapped bones and the new root, which carries the top's id.
  ASSERT_EQ(humanSkeleton->nodeCount, 25u);
  EXPECT_EQ(humanSkeleton->Identifiers()[0], Crc(""));
  EXPECT_EQ(humanSkeleton->axesCount, 24u);
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) {
    const int32_t node = human->boneNodes[bone];
    // Node 0 is the added root, which belongs to no bone and has no axes, so a mapped bone must
    // have an index above 0.
    ASSERT_GT(node, 0) << bone;
    // The human node maps back onto the main node of the bone's transform.
    const int32_t main = rig->humanToMainNodes.Elements()[node];
    ASSERT_GE(main, 0);
    EXPECT_EQ(rig->nameHashes.Elements()[main], Crc(GetBodyBoneName(bone))) << bone;
  }
  EXPECT_EQ(humanSkeleton->Nodes()[human->boneNodes[0]].parent, 0);
  EXPECT_EQ(human->hasFirstHand, 0);
  EXPECT_EQ(human->hasSecondHand, 0);
  EXPECT_FLOAT_EQ(human->feetSpacing, 0.25f);
  const JointAxes& axes = humanSkeleton->Axes()[humanSkeleton->Nodes()[human->boneNodes[15]].axesIndex];
  // Limits are given in degrees and stored in radians: element 1 is y, so -90 becomes -pi/2 and 45
  // becomes pi/4.
  EXPECT_NEAR(axes.limitMinimum.y, -3.14159265f / 2, 1e-5f);
  EXPECT_NEAR(axes.limitMaximum.y, 3.14159265f / 4, 1e-5f);
  EXPECT_GT(human->rootHeight, 0.5f);
}

TEST_F(RigBuild, AHandWithMappedBonesGetsItsHandDescription) {
  Entity* bones[kBodyBoneCount];
  Entity* top = MakeHumanoid(bones);
  Entity* thumb = NewNode("LThumb1", bones[17]);
  T(thumb)->SetLocalPosition(Float3{0.03f, 0, 0.03f});
  SkeletonAsset asset(kMemoryTagDefault, 0);
  RigBuildDescription description;
  MapEveryBodyBone(description);
  description.AddHumanBone("LThumb1", MakeHumanBoneName(kFirstLeftHandBone).CStr());
  ASSERT_EQ(std::string(BuildSkeletonAsset(asset, top, description, kRigKindHumanoid, false).CStr()), "");
  const HumanoidDescription* human = asset.GetRigDescription()->GetHuman();
  ASSERT_EQ(human->hasFirstHand, 1);
  EXPECT_EQ(human->hasSecondHand, 0);
  EXPECT_GT(human->FirstHand()->nodes[0], 0);
  // A single mapped finger bone is enough for a hand description; the finger bones without a
  // mapping get -1.
  EXPECT_EQ(human->FirstHand()->nodes[1], -1);
}

TEST_F(RigBuild, BadHumanoidDescriptionsGiveErrorTextsAndLeaveTheAsset) {
  Entity* bones[kBodyBoneCount];
  Entity* top = MakeHumanoid(bones);
  // A second "LeftEye" beside the hips: the checks look at the first, but the mapping takes both.
  NewNode("LeftEye", top);
  const std::string longName(20000, 'x');
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, which is why the long name is
    // passed as an argument.
    void (*edit)(RigBuildDescription&, const std::string&);
    bool checkReference = false;
  };
  // Edits by index rely on entry i being body bone i: clearing the human name of entry 7 leaves
  // Spine unmapped, and pointing entry 21 at "Spine" gives that transform two human bones. The eye
  // case edits nothing, since the second LeftEye is in the hierarchy for every case; the others
  // expect their own reason to be reported instead.
  const Case cases[] = {
      {"a required bone unmapped", [](RigBuildDescription& d, const std::string&) { d.humanBones.data[7].humanName = ""; }},
      {"one transform as two bones",
       [](RigBuildDescription& d, const std::string&) { d.humanBones.data[21].boneName = "Spine"; }},
      {"one bone on two transforms",
       [](RigBuildDescription& d, const std::string&) { d.AddHumanBone("LeftHand", "Spine"); }},
      {"hips on the top transform",
       [](RigBuildDescription& d, const std::string&) { d.humanBones.data[0].boneName = "Character"; }},
      {"a transform that is not there",
       [](RigBuildDescription& d, const std::string&) { d.humanBones.data[9].boneName = "Nowhere"; }},
      {"an empty transform name", [](RigBuildDescription& d, const std::string&) { d.humanBones.data[9].boneName = ""; }},
      {"format characters",
       [](RigBuildDescription& d, const std::string&) { d.humanBones.data[9].boneName = "%s%n%x%%"; }},
      {"a very long name", [](RigBuildDescription& d, const std::string& l) {
         d.humanBones.data[3].boneName = l.c_str();
       }},
      {"10,000 mappings",
       [](RigBuildDescription& d, const std::string&) {
         // The human names repeat after 54 entries, so entry 54 maps Hips again after entry 0.
         // This case starts from an empty list, which makes that the first duplicate.
         for (int i = 0; i < 10000; ++i) d.AddHumanBone(("bone" + std::to_string(i)).c_str(), MakeHumanBoneName(i % 54).CStr());
       }},
      {"a mapped eye outside the hips",
       [](RigBuildDescription&, const std::string&) {}},
      {"a reference skeleton naming missing bones",
       [](RigBuildDescription& d, const std::string&) {
         d.AddSkeletonBone("Character", "");
         d.AddSkeletonBone("Missing", "Character");
       },
       true},
  };
  // What each refusal names (the reason's fixed words or the names it is given).
  const char* const expected[] = {"'Spine' is not mapped", "'Spine' is mapped to two", "'Spine' is mapped twice",
                                  "'Character' is the top", "'Nowhere'", "'' of the human bone 'Neck'",
                                  "'%s%n%x%%'", "xxxxxxxxxx", "'Hips' is mapped twice", "'LeftEye' does not lie below",
                                  "not in the reference skeleton"};
  // The texts are matched to the cases by position, so a case added without its text stops the
  // build instead of shifting or overrunning the lookup.
  static_assert(sizeof expected / sizeof expected[0] == sizeof cases / sizeof cases[0]);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    SkeletonAsset asset(kMemoryTagDefault, 0);
    RigBuildDescription description;
    if (std::strcmp(test.what, "10,000 mappings") != 0) MapEveryBodyBone(description);
    test.edit(description, longName);
    description.checkReference = test.checkReference ? 1 : 0;
    ReportCapture reports;
    const std::string error = BuildSkeletonAsset(asset, top, description, kRigKindHumanoid, false).CStr();
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find("Character"), std::string::npos) << error.substr(0, 200);
    // The index comes from the address of test, so the loop must take the cases by reference; a
    // copy would not lie in the array.
    EXPECT_NE(error.find(expected[&test - cases]), std::string::npos) << error.substr(0, 200);
    EXPECT_FALSE(asset.HasDescription());
  }
}

TEST_F(RigBuild, TenThousandMappingsFailTheSecondMappingCheck) {
  RigBuildDescription description;
  // The transform names all differ, so the repeat that is refused lies on the human side alone.
  for (int i = 0; i < 10000; ++i) description.AddHumanBone(("bone" + std::to_string(i)).c_str(), MakeHumanBoneName(i % 54).CStr());
  CoreString reason;
  EXPECT_FALSE(ValidateHumanBoneMapping(description, reason));
  EXPECT_NE(std::string(reason.CStr()).find("mapped twice"), std::string::npos) << reason.CStr();
}

TEST_F(RigBuild, PruningDropsUnmappedBranchesAndKeepsAncestors) {
  Entity* d = NewNode("D", a);
  NewNode("E", d);
  RigBuildDescription description;
  description.AddHumanBone("C", "Hips");
  CollectedRigTransformList bones;
  CoreString path;
  ASSERT_TRUE(CollectTransformsRecursive(T(a), path, bones, nullptr));
  ASSERT_EQ(bones.Size(), 5u);  // A, B, C, D, E in pre-order
  EXPECT_STREQ(bones.items[4].path.CStr(), "D/E");
  PruneUnmappedLeaves(bones, description);
  // C is the only mapped bone, and A and B stay because they lead to it. E goes as an unmapped
  // leaf, and D goes with it since nothing mapped lies below. The survivors keep their order, so C
  // is still at index 2.
  ASSERT_EQ(bones.Size(), 3u);
  EXPECT_STREQ(bones.items[2].name.CStr(), "C");
}

}  // namespace
