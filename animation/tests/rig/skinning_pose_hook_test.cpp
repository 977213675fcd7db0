// The skinning hook over a controller component's pose: skeleton-space requests copy the node
// matrices, skinning requests give root-relative matrices times the bind poses (compared with plain
// 4x4 products), the fourth row is exact, and bones past the skeleton, a component without a pose
// and an empty request are handled without reading out of bounds.
#include "animation/rig/skinning_pose_hook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/rig/root_state_record.h"
#include "animation/tests/rig/skeleton_test_rigs.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/skeleton_binding.h"

namespace {

// Runs the skinning hook on a real controller component whose pose data belongs to the fixture.
// SetUp starts the object system with the classes registered here and fills node matrices, bind
// poses and a bone map; GivePose then attaches the pose, and a test that skips it covers a
// component without one. Request joins the component, bone map, mesh and output buffer, and the
// tests read the output after the call. Expected matrices come from the plain Multiply, and
// ReportCapture counts what was reported.
void RegisterSkinningTestClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
}


// Column-major 4 x 4 product, a plain loop.
void Multiply(const float* a, const float* b, float* out) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // Element (r, c) sits at c * 4 + r, so a translation is at 12 to 14 and b acts first. out is
      // written while a and b are still being read, so it must be a separate array.
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = sum;
    }
  }
}

class SkinningHook : public testing::Test {
 protected:
  // Nodes, bones, bind poses and output matrices all share this count, so a full request fills the
  // whole output.
  static constexpr uint32_t kNodes = 60;
  void SetUp() override {
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ASSERT_TRUE(StartObjectSystem(&RegisterSkinningTestClasses));
    // Created once the object system runs, and destroyed in TearDown before that system stops.
    GraphStageScheduler::Get();
    component = static_cast<ControllerAnimationComponent*>(CreateObjectOfType(
        &ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    const Skeleton* skeleton = rig.description->GetSkeleton();
    workspace.pose = BlobBuilder::NewPoseArray(skeleton, blobs);
    workspace.matrices = NewPoseMatrixArray(skeleton, blobs);
    ASSERT_NE(workspace.matrices, nullptr);
    // FillAffine writes sixteen floats from columns[0].x, so the four columns have to lie next to
    // each other. The seed differs per node, so no two matrices are alike.
    for (uint32_t i = 0; i < kNodes; ++i) FillAffine(&workspace.matrices->Matrices()[i].columns[0].x, 0.05f * i);
    rootState = RootStateRecord::Create(blobs);
    rootState->secondFlag = 1;  // the matrices hold this frame's pose
    mesh = MeshSharedData::New(kMemoryTagDefault);
    ASSERT_TRUE(ResizeZeroed(mesh->bindPoses, kNodes));
    // Negative seeds keep the bind poses different from the node matrices. The largest, -1.77,
    // still leaves a scale factor of 0.823.
    for (uint32_t i = 0; i < kNodes; ++i) FillAffine(mesh->bindPoses.data[i].m, -0.03f * i);
    // Bone i reads node 59 - i, which never equals i, so a mix-up of bone and node indices shows
    // in the results.
    for (uint32_t i = 0; i < kNodes; ++i) boneMap.push_back(static_cast<uint16_t>(kNodes - 1 - i));
    output.resize(kNodes);
  }
  void TearDown() override {
    // The component only borrows the rig data, so it is detached before the component is
    // destroyed; the fixture frees the storage itself.
    component->rig = RigEvaluationSet{};
    DestroyObjectNow(component);
    mesh->ReleaseReference();
    BlobAllocator::FreeWithChild(workspace.pose, blobs);
    BlobAllocator::FreeWithChild(workspace.matrices, blobs);
    blobs.Free(rootState);
    GraphStageScheduler::DestroyInstance();
    StopObjectSystem();
  }
  void GivePose() {
    component->rig.description = rig.description;
    component->rig.workspace = &workspace;
    component->rig.rootState = rootState;
  }
  SkeletonPoseRequest Request(int32_t count, bool skeletonSpace, MeshSharedData* data) {
    // The 3 is the root node, matching Node(3) in the expected values. count is the number of
    // bones, and data may be null for skinning without bind poses.
    return SkeletonPoseRequest{component, boneMap.data(), 3, count, data, static_cast<uint8_t>(skeletonSpace ? 1 : 0),
                               output.data()};
  }
  const float* Node(uint32_t i) const { return &workspace.matrices->Matrices()[i].columns[0].x; }
  static void ExpectFourthRow(const Matrix44& m) {
    EXPECT_EQ(m.m[3], 0.0f);
    EXPECT_EQ(m.m[7], 0.0f);
    EXPECT_EQ(m.m[11], 0.0f);
    EXPECT_EQ(m.m[15], 1.0f);
  }

  TestRig rig{kNodes};
  TestBlobAllocator blobs;
  SkeletonWorkspace workspace{};
  RootStateRecord* rootState = nullptr;
  MeshSharedData* mesh = nullptr;
  std::vector<uint16_t> boneMap;
  std::vector<Matrix44> output;
  ControllerAnimationComponent* component = nullptr;
};

TEST_F(SkinningHook, SkeletonSpaceCopiesTheNodesAndSkinningIsRootRelativeTimesTheBindPoses) {
  GivePose();
  ReportCapture reports;
  SkeletonPoseRequest world = Request(kNodes, true, mesh);
  ComputeSkinningFromPose(&world);
  for (uint32_t i = 0; i < kNodes; ++i) {
    // The mesh is passed here too, yet its bind poses must have no effect: output[0] is exactly
    // node 59.
    for (int e = 0; e < 16; ++e) EXPECT_EQ(output[i].m[e], Node(boneMap[i])[e]) << i << " " << e;
  }
  // The root's rotation is the identity here (a pose without rotations): R is the root's inverse
  // translation.
  float inverseRoot[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -Node(3)[12], -Node(3)[13], -Node(3)[14], 1};
  for (bool withBind : {true, false}) {
    SkeletonPoseRequest skin = Request(kNodes, false, withBind ? mesh : nullptr);
    ComputeSkinningFromPose(&skin);
    for (uint32_t i = 0; i < kNodes; ++i) {
      float rn[16], expected[16];
      // Root first, bind pose last: (R * N) * B. Root node 3 has translation (0.15, -0.3, 0.5) and
      // node 59 has (2.95, -5.9, 0.5), so without a bind pose bone 0 ends at (2.8, -5.6, 0).
      Multiply(inverseRoot, Node(boneMap[i]), rn);
      if (withBind) {
        Multiply(rn, mesh->bindPoses.data[i].m, expected);
      } else {
        std::copy(rn, rn + 16, expected);
      }
      for (int e = 0; e < 16; ++e) EXPECT_NEAR(output[i].m[e], expected[e], 1e-5f) << i << " " << e;
      ExpectFourthRow(output[i]);
    }
  }
  EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(SkinningHook, ABoneBeyondTheSkeletonGetsTheIdentityAndOneReport) {
  GivePose();
  ReportCapture reports;
  // Two bones point past the 60 nodes, but the call reports only once.
  boneMap[4] = 200;
  boneMap[9] = 200;
  SkeletonPoseRequest skin = Request(kNodes, false, mesh);
  ComputeSkinningFromPose(&skin);
  EXPECT_EQ(reports.Count(), 1u);
  Matrix44 identity;
  identity.SetIdentity();
  for (int e = 0; e < 16; ++e) EXPECT_EQ(output[4].m[e], identity.m[e]);
  // More bones than bind poses: the rest are the identity, still one report.
  reports.Clear();
  boneMap[4] = 1;
  boneMap[9] = 2;
  // The bone map is valid again, so only the bind poses run out, from bone 10 on. The request
  // refers to the mesh and map by pointer, so it can be reused.
  ASSERT_TRUE(ResizeZeroed(mesh->bindPoses, 10));
  ComputeSkinningFromPose(&skin);
  EXPECT_EQ(reports.Count(), 1u);
  for (int e = 0; e < 16; ++e) EXPECT_EQ(output[30].m[e], identity.m[e]);
}

TEST_F(SkinningHook, WithoutAPoseEveryMatrixIsTheIdentityWithOneErrorPerCall) {
  ReportCapture reports;
  for (int call = 1; call <= 2; ++call) {
    // A marker that the call must overwrite; finding 1 there proves that the identity was written.
    output[5].m[0] = 7.0f;
    SkeletonPoseRequest skin = Request(8, false, mesh);
    ComputeSkinningFromPose(&skin);
    // Reports add up over both calls. The assertion stops the test before back() could be read
    // from an empty list.
    ASSERT_EQ(reports.Count(), static_cast<size_t>(call));
    EXPECT_EQ(reports.reports.back().line, 76);
    EXPECT_EQ(reports.reports.back().flags, kReportError);
    EXPECT_EQ(output[5].m[0], 1.0f);
    ExpectFourthRow(output[5]);
  }
}

TEST_F(SkinningHook, AnEmptyRequestWritesNothingAndTheRunnerStillReleasesTheReference) {
  GivePose();
  InstallSkinningPoseHook(true);
  // The runner frees the request, so it has to come from this allocation and not from the stack.
  SkeletonPoseRequest* request = AllocateSkeletonPoseRequest();
  ASSERT_NE(request, nullptr);
  *request = Request(0, false, mesh);
  // Taken on behalf of the request, since the runner drops one reference: the count goes from 1 to
  // 2 and back to 1. Without it the fixture's own reference would be used up before TearDown
  // releases it.
  mesh->AddReference();
  ASSERT_EQ(mesh->GetReferenceCount(), 2);
  output[0].m[0] = 42.0f;
  RunSkeletonPoseRequest(request);  // runs the hook, then frees the request and drops the reference
  EXPECT_EQ(mesh->GetReferenceCount(), 1);
  EXPECT_EQ(output[0].m[0], 42.0f);
  // The hook is global state, so it is removed again to keep it from reaching later tests.
  InstallSkinningPoseHook(false);
  EXPECT_EQ(GetSkinningPoseHook(), nullptr);
}

}  // namespace
