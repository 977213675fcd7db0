// The skinned renderer component: its settings checks, blend-shape weights, buffers, and the
// skeleton binding through a fake animation module.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/cloth_module_interface.h"
#include "objects/entities/entity_creation.h"
#include "objects/geometry/geometry_types.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/skeleton_binding.h"
#include "render/geometry/renderers/skin_dispatch.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "graphics/device/device_buffer.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "foundation/jobs/job_scheduling.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"
#include "render/geometry/renderers/blend_shape_weight_binding.h"
#include "objects/animation/property_binding_registry.h"
#include "foundation/hashes/crc32.h"

namespace {

// Answers with a fixed animator and a table of known node hashes.
class FakeSkeleton : public SkeletonBindingServices {
 public:
  // Gives the same answer for every entity, so a test places the animator simply by choosing which
  // transform it stores in animator: the root's for an ancestor, the child's for the renderer's
  // own entity.
  Component* FindAnimationController(Entity*) override { return animator; }
  // Resolves the hashes in order and stops at the first unknown one, after noting it in lookedUp.
  // Entries before it are already written by then: with only 100 known, the hashes {100, 101} fill
  // out[0] and still return false, so a caller must not use out after a failure.
  bool FindSkeletonNodes(Component* target, const uint32_t* hashes, int32_t count, uint16_t* out) override {
    EXPECT_EQ(target, animator);
    for (int32_t i = 0; i < count; ++i) {
      lookedUp.push_back(hashes[i]);
      auto found = nodes.find(hashes[i]);
      if (found == nodes.end()) return false;
      out[i] = found->second;
    }
    return true;
  }
  // Hands out a pointer to the fake's own handle rather than a copy, so a test can read back
  // through fence whatever the renderer stored there.
  JobHandle* GetEvaluationFence(Component*) override { return &fence; }
  Component* animator = nullptr;
  std::map<uint32_t, uint16_t> nodes;
  // Keeps the hashes in the order they were asked for, across calls, which lets a test tell a root
  // look-up from the bone look-ups that follow it.
  std::vector<uint32_t> lookedUp;
  JobHandle fence{};
};

// The animation module's pose hook: bone i goes to x = 1 + its skeleton node index, noting the last
// request (read only after the job that ran it is waited for).
struct PoseLog {
  int calls = 0;
  int32_t boneCount = 0;
  uint8_t worldOnly = 0;
  bool hadSharedData = false;
};
// A global because the hook is a plain function pointer that receives only the request. It
// outlives each test, so a test that reads it resets it first.
PoseLog gPoseLog;
void WritePose(void* data) {
  const auto* request = static_cast<const SkeletonPoseRequest*>(data);
  ++gPoseLog.calls;
  gPoseLog.boneCount = request->boneCount;
  gPoseLog.worldOnly = request->worldOnly;
  gPoseLog.hadSharedData = request->sharedData != nullptr;
  for (int32_t i = 0; i < request->boneCount; ++i) {
    // Starting from the identity leaves m[12], the x translation, as the only thing that moves a
    // vertex. A bone mapped to node 6 therefore carries a vertex at x = 0 to x = 7.
    request->output[i].SetIdentity();
    request->output[i].m[12] = 1.0f + static_cast<float>(request->boneIndexMap[i]);
  }
}

// Records what it is given and runs the jobs as the CPU default does, without buffers to map.
class RecordingRunner : public SkinJobRunner {
 public:
  bool SupportsGpuSkinning(RenderDevice*) override { return gpu; }
  // Runs the jobs one after another on the calling thread, so their results are complete on
  // return. The counter calls goes up once per batch and jobs once per record: two renderers
  // skinned together give calls = 1 and two entries in jobs.
  void RunSkinJobs(RenderDevice*, void (*run)(void*), SkinWriteRecord* records, int32_t count) override {
    ++calls;
    for (int32_t i = 0; i < count; ++i) {
      jobs.push_back(records[i].job);
      vertexCounts.push_back(records[i].job->vertexCount);
      run(records[i].job);
    }
  }
  bool gpu = false;
  int calls = 0;
  std::vector<SkinJob*> jobs;
  std::vector<uint32_t> vertexCounts;
};

// Each test starts with a renderer on "body", a child of "rig", with the skeleton services and the
// job runner replaced by the fixture's own fakes. The renderer has no mesh and no bones yet; a
// test picks its skinning path by what it gives it.
class SkinnedRendererTest : public RendererTest {
 protected:
  void SetUp() override {
    // Both classes are defined before the component is added, because AddComponentByName looks
    // "SkinnedRenderer" up by its name.
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineSkinnedRendererClass());
    RendererTest::SetUp();
    root = CreateEntityWithComponents(CoreString("rig"), "TransformComponent", nullptr);
    child = CreateEntityWithComponents(CoreString("body"), "TransformComponent", nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(child, nullptr);
    // This link gives the renderer's entity the path "body" below the root, the string whose hash
    // the ancestor binding test expects to be looked up.
    ASSERT_TRUE(static_cast<TransformComponent*>(GetEntityTransform(child))
                    ->SetParent(static_cast<TransformComponent*>(GetEntityTransform(root)), 0));
    CoreString error;
    renderer = static_cast<SkinnedRenderer*>(AddComponentByName(child, "SkinnedRenderer", &error));
    ASSERT_NE(renderer, nullptr);
    // Only addresses of fixture members are registered here, so TearDown has to take them out
    // again before the fixture goes away.
    SetSkeletonBindingServices(&skeleton);
    SetSkinJobRunner(&runner);
  }
  // The order matters: the hooks go first so that nothing reaches the fakes any more, then the
  // entities with their renderers, then the meshes those renderers point to, and the class
  // definitions last, once no object of them is left.
  void TearDown() override {
    SetSkinningPoseHook(nullptr);
    SetSkinJobRunner(nullptr);
    SetSkeletonBindingServices(nullptr);
    DestroyEntityHierarchy(root);
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    RendererTest::TearDown();
    UndefineSkinnedRendererClass();
    UndefineMeshClass();
  }
  // A mesh of boneCount bind poses and name hashes 100, 101, ... (hashCount of them).
  Mesh* NewRiggedMesh(size_t boneCount, size_t hashCount) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(mesh, nullptr);
    // Registering the mesh at once hands it to TearDown, which destroys it however the test ends.
    meshes.push_back(mesh);
    // The triangle spans 0 to 1 in x and y, so its bounds have center 0.5 and extent 0.5 on both
    // axes. The bounds expected in the tests are worked out from these numbers.
    const Float3 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_TRUE(mesh->SetVertices(points, 3));
    std::vector<Matrix44> poses(boneCount);
    // With identity bind poses a bone's own transform is all that moves the vertices, so expected
    // positions can be read straight from where the bone stands.
    for (Matrix44& pose : poses) pose.SetIdentity();
    // A boneCount of 0, as the blend-shape tests use, passes an empty array and must still
    // succeed.
    EXPECT_TRUE(mesh->SetBindPoses(poses.data(), boneCount));
    // The number of hashes is independent of the number of bind poses so that a test can build a
    // mesh where the two disagree.
    EXPECT_TRUE(ResizeArrayElements(mesh->boneNameHashes, hashCount, kMemoryTagDefault));
    for (size_t i = 0; i < hashCount; ++i) mesh->boneNameHashes[i] = static_cast<uint32_t>(100 + i);
    return mesh;
  }

  // Bone weights that name bone index for every vertex, and the renderer's bones as the two transforms.
  void Weigh(Mesh* mesh, int32_t index) {
    // The whole weight goes to the first slot and the other three weigh 0, so each vertex follows
    // exactly one bone. The vertices must be set before, since their count sizes the array. The
    // index is not checked against the bind poses here, which lets a test pass one that is out of
    // range.
    std::vector<BoneWeights4> weights(mesh->GetVertexCount(), BoneWeights4{{1, 0, 0, 0}, {index, 0, 0, 0}});
    ASSERT_TRUE(mesh->SetBoneWeights(weights.data(), weights.size()));
  }
  void GiveBones(SkinnedRenderer* target) {
    // Bone 0 is the child and bone 1 the root. The list holds object ids, not pointers, so an id
    // that resolves to no transform is a possible input.
    const GlobalObjectId bones[2] = {GetEntityTransform(child)->GetObjectId(), GetEntityTransform(root)->GetObjectId()};
    target->SetBones(bones, 2);
  }
  TransformComponent* TransformOf(Entity* entity) { return static_cast<TransformComponent*>(GetEntityTransform(entity)); }
  // A mesh whose three vertices all follow bone 0, and the bone at x = 10 as the renderer's bone.
  Mesh* FollowBoneAtTen(Entity** boneEntity) {
    *boneEntity = CreateEntityWithComponents(CoreString("bone"), "TransformComponent", nullptr);
    // The bone is not parented to the root, so TearDown does not reach it: each test that calls
    // this destroys the bone itself.
    EXPECT_NE(*boneEntity, nullptr);
    TransformOf(*boneEntity)->SetLocalPosition({10, 0, 0});
    Mesh* mesh = NewTriangleMeshWithSubmesh(1);
    Weigh(mesh, 0);
    renderer->SetMeshObject(mesh);
    const GlobalObjectId bones[1] = {GetEntityTransform(*boneEntity)->GetObjectId()};
    renderer->SetBones(bones, 1);
    return mesh;
  }
  // Adds the index list that makes the three vertices one triangle in submesh 0, with as many name
  // hashes as bind poses, so the mesh suits both ways of driving bones: an explicit list and a
  // skeleton.
  Mesh* NewTriangleMeshWithSubmesh(size_t boneCount) {
    Mesh* mesh = NewRiggedMesh(boneCount, boneCount);
    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_TRUE(mesh->SetIndices16(indices, 3, 0, 0, true));
    return mesh;
  }

  Entity* root = nullptr;
  Entity* child = nullptr;
  RecordingRunner runner;
  SkinnedRenderer* renderer = nullptr;
  FakeSkeleton skeleton;
  std::vector<Mesh*> meshes;
};

TEST_F(SkinnedRendererTest, BonesPerVertexTakesOnlyZeroOneTwoAndFour) {
  ReportCapture capture;
  for (int32_t value : {0, 1, 2, 4}) {
    EXPECT_TRUE(renderer->SetBonesPerVertex(value)) << value;
    EXPECT_EQ(renderer->GetBonesPerVertex(), value);
  }
  EXPECT_EQ(capture.Count(), 0u);
  // The loop before ended on 4, so every refused value must leave 4 in place, and each refusal
  // reports once: four values, four reports.
  for (int32_t value : {3, 5, 8, -1}) {
    EXPECT_FALSE(renderer->SetBonesPerVertex(value)) << value;
    EXPECT_EQ(renderer->GetBonesPerVertex(), 4);
  }
  EXPECT_EQ(capture.Count(), 4u);
}

TEST_F(SkinnedRendererTest, SkeletonBindingFromAnAncestorUsesThePathHashForTheRoot) {
  Mesh* mesh = NewRiggedMesh(2, 2);
  renderer->SetMeshObject(mesh);
  // The mesh has bind poses with name hashes and the renderer has no bone list of its own; under
  // these conditions the bones come from the skeleton.
  ASSERT_TRUE(renderer->UsesSkeletonBinding());
  skeleton.animator = GetEntityTransform(root);  // stands in for the animator on the ancestor
  const uint32_t pathHash = ComputeCrc32String("body");
  skeleton.nodes = {{pathHash, 7}, {100, 3}, {101, 5}};
  // The binding is made lazily, by this call. It has to come before the checks of the root node
  // and the animator, which only read what the binding stored.
  const DynamicArray<uint16_t>& map = renderer->GetBoneIndexMap();
  ASSERT_EQ(map.size, 2u);
  // The map follows the order of the mesh's hashes: hash 100 is bone 0 and lands on node 3, hash
  // 101 is bone 1 and lands on node 5.
  EXPECT_EQ(map[0], 3);
  EXPECT_EQ(map[1], 5);
  EXPECT_EQ(renderer->GetRootNodeIndex(), 7);
  EXPECT_EQ(renderer->GetBoundAnimator(), skeleton.animator);
  ASSERT_FALSE(skeleton.lookedUp.empty());
  // The root is resolved before the bones, so its path hash is the first one the fake sees.
  EXPECT_EQ(skeleton.lookedUp[0], pathHash);

  // The animator's skeleton event drops the binding; the next use binds again.
  skeleton.animator->InvokeEventCallbacks(kAnimatorEventSkeletonChanged);
  // Checked before the map is read again, because reading the map would bind again and hide that
  // the event dropped the binding.
  EXPECT_EQ(renderer->GetBoundAnimator(), nullptr);
  EXPECT_EQ(renderer->GetBoneIndexMap().size, 2u);
  // Binding again must also register the callback again, or the next skeleton change would go
  // unnoticed.
  EXPECT_TRUE(skeleton.animator->HasEventCallback(&SkinnedRenderer::OnAnimatorEvent, renderer));

  // A new bone list drops the binding; an unknown bone leaves the map empty.
  const GlobalObjectId bones[1] = {GetEntityTransform(child)->GetObjectId()};
  renderer->SetBones(bones, 1);
  EXPECT_EQ(renderer->GetBoundAnimator(), nullptr);
  // Dropping the binding for good removes the callback too, so the animator keeps no pointer to a
  // renderer that no longer listens to it.
  EXPECT_FALSE(skeleton.animator->HasEventCallback(&SkinnedRenderer::OnAnimatorEvent, renderer));
  EXPECT_FALSE(renderer->UsesSkeletonBinding());
  // An empty bone list puts the renderer back on the skeleton, which the next look-up needs.
  renderer->SetBones(nullptr, 0);
  // The fake now writes bone 0 and fails on bone 1. The map must come out empty and not half
  // filled.
  skeleton.nodes.erase(101);
  EXPECT_EQ(renderer->GetBoneIndexMap().size, 0u);
}

TEST_F(SkinnedRendererTest, SkeletonOnTheOwnEntityHasRootZeroAndMismatchedHashesReport) {
  Mesh* mesh = NewRiggedMesh(2, 2);
  renderer->SetMeshObject(mesh);
  // The animator now sits on the renderer's own entity, so there is no path between the two to
  // hash. The root index is 0 without asking, and a root look-up would fail here since no hash for
  // it is in the table.
  skeleton.animator = GetEntityTransform(child);
  skeleton.nodes = {{100, 1}, {101, 2}};
  EXPECT_EQ(renderer->GetBoneIndexMap().size, 2u);
  EXPECT_EQ(renderer->GetRootNodeIndex(), 0);
  EXPECT_EQ(skeleton.lookedUp.size(), 2u);  // no root look-up

  ReportCapture capture;
  // Three bind poses against two name hashes: bone 2 would have no name to look up, so the whole
  // binding is refused with one report.
  Mesh* mismatched = NewRiggedMesh(3, 2);
  renderer->SetMeshObject(mismatched);
  EXPECT_EQ(renderer->GetBoneIndexMap().size, 0u);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(renderer->GetBoundAnimator(), nullptr);

  // Without the module nothing binds, silently.
  renderer->SetMeshObject(mesh);
  SetSkeletonBindingServices(nullptr);
  // Clears the report from the mismatched mesh. The good mesh is set again above, so only the
  // absent services can be why nothing binds now.
  capture.Clear();
  EXPECT_EQ(renderer->GetBoneIndexMap().size, 0u);
  EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(SkinnedRendererTest, BlendShapeWeightsStayWithinTheMeshChannels) {
  Mesh* mesh = NewRiggedMesh(0, 0);
  ASSERT_TRUE(ResizeArrayElements(mesh->blendShapes.channels, 3, kMemoryTagDefault));
  renderer->SetMeshObject(mesh);
  ASSERT_EQ(renderer->GetBlendShapeCount(), 3u);
  EXPECT_EQ(renderer->GetActiveBlendShapeCount(), 0u);
  EXPECT_TRUE(renderer->SetBlendShapeWeight(0, 30.0f));
  // The first weight set sizes the array to the mesh's channel count, 3, and not just up to the
  // index that was written.
  EXPECT_EQ(renderer->GetBlendShapeWeights().size, 3u);
  EXPECT_EQ(renderer->GetActiveBlendShapeCount(), 1u);
  EXPECT_TRUE(renderer->SetBlendShapeWeight(2, kBlendShapeWeightThreshold));  // at the threshold: inactive
  EXPECT_EQ(renderer->GetActiveBlendShapeCount(), 1u);
  ReportCapture capture;
  // Index 3 is one past the last of three channels. Setting it fails with one report, and reading
  // it gives 0 instead of touching memory behind the array.
  EXPECT_FALSE(renderer->SetBlendShapeWeight(3, 1.0f));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(renderer->GetBlendShapeWeight(3), 0.0f);
  EXPECT_FLOAT_EQ(renderer->GetBlendShapeWeight(0), 30.0f);

  // An unloading mesh takes the channel count with it: the weights stay but read as none.
  SendMessageToObject(renderer, MeshUnloadingMessage, kEmptyMessagePayload);
  EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
  EXPECT_EQ(renderer->GetActiveBlendShapeCount(), 0u);
  EXPECT_EQ(renderer->GetBlendShapeWeight(0), 0.0f);
  // Only the renderer lets go of the mesh; the mesh's own channels are untouched by the message.
  EXPECT_EQ(mesh->blendShapes.channels.size, 3u);
  // The channels were only sized and never filled, so the test empties the array itself before
  // TearDown destroys the mesh.
  ASSERT_TRUE(ResizeArrayElements(mesh->blendShapes.channels, 0, kMemoryTagDefault));
}

TEST_F(SkinnedRendererTest, JobSelectionFollowsBonesBlendShapesAndTheDevice) {
  // The device answer stays the same for the whole test, so a change in job->gpu can only come
  // from the flags, the kind of job or the blend shapes.
  runner.gpu = true;
  Mesh* mesh = NewTriangleMeshWithSubmesh(2);
  Weigh(mesh, 1);
  ASSERT_TRUE(ResizeArrayElements(mesh->blendShapes.channels, 1, kMemoryTagDefault));
  renderer->SetMeshObject(mesh);
  GiveBones(renderer);

  // A prepared job belongs to the caller, which releases it with FreeSkinJob after reading it.
  SkinJob* job = renderer->PrepareSkinJob(kSkinJobMayUseGpu | kSkinJobNoDeviceBuffer);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->boneCount, 2);
  EXPECT_EQ(job->gpu, 1);
  FreeSkinJob(job);
  Matrix44 identity;
  identity.SetIdentity();
  job = renderer->PrepareSamplingJob(identity);  // particles sample with the same bones
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->boneCount, 2);
  EXPECT_NE(job->matrices, nullptr);
  // A sampling job stays on the CPU even though the runner offers the device, because its caller
  // needs the vertices in memory.
  EXPECT_EQ(job->gpu, 0);
  FreeSkinJob(job);
  job = renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer);  // not offered the device
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->gpu, 0);
  FreeSkinJob(job);

  // An active blend shape keeps the job on the CPU.
  ASSERT_TRUE(renderer->SetBlendShapeWeight(0, 50.0f));
  // These are the same flags that gave a GPU job above; the single weight of 50 is the only
  // difference.
  job = renderer->PrepareSkinJob(kSkinJobMayUseGpu | kSkinJobNoDeviceBuffer);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->gpu, 0);
  EXPECT_EQ(job->blendCount, 1);
  EXPECT_FLOAT_EQ(job->blendWeights[0], 50.0f);
  FreeSkinJob(job);
  ASSERT_TRUE(ResizeArrayElements(mesh->blendShapes.channels, 0, kMemoryTagDefault));
}

TEST_F(SkinnedRendererTest, BindPosesWithoutWeightsSkinNoBonesAndBadIndicesMakeNoJob) {
  Mesh* unweighted = NewTriangleMeshWithSubmesh(2);
  renderer->SetMeshObject(unweighted);
  GiveBones(renderer);
  SkinJob* job = renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer);
  ASSERT_NE(job, nullptr);
  // Bind poses and bones alone are not enough: without weights there is nothing to tie a vertex to
  // a bone. The job still exists, but with a bone count of 0 and no matrices.
  EXPECT_EQ(job->boneCount, 0);
  EXPECT_EQ(job->matrices, nullptr);
  FreeSkinJob(job);
  // The particle sampling job of the same mesh deforms nothing by bones either.
  Matrix44 identity;
  identity.SetIdentity();
  job = renderer->PrepareSamplingJob(identity);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->boneCount, 0);
  EXPECT_EQ(job->matrices, nullptr);
  EXPECT_EQ(job->destination, nullptr);
  FreeSkinJob(job);

  ReportCapture capture;
  Mesh* beyond = NewTriangleMeshWithSubmesh(2);
  // Two bind poses allow the indices 0 and 1. The mesh accepts the weights as they are, and the
  // range is checked only when a job is prepared.
  Weigh(beyond, 2);  // index 2 with two bind poses
  renderer->SetMeshObject(beyond);
  EXPECT_EQ(renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer), nullptr);
  // Counted before SkinNow, which runs into the same refusal again.
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_FALSE(renderer->SkinNow());
  // The refusal comes before any hand-over, so the runner is not called even for an empty batch.
  EXPECT_EQ(runner.calls, 0);

  // A mesh without submeshes has nothing to skin.
  Mesh* empty = NewRiggedMesh(2, 2);
  ASSERT_TRUE(empty->SetSubMeshCount(0, false));
  renderer->SetMeshObject(empty);
  EXPECT_EQ(renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer), nullptr);
}

TEST_F(SkinnedRendererTest, SkinAllVisibleHandsEveryCpuJobToTheRunnerOnce) {
  CoreString error;
  // This renderer sits on the root entity, so TearDown destroys it together with the hierarchy.
  auto* second = static_cast<SkinnedRenderer*>(AddComponentByName(root, "SkinnedRenderer", &error));
  ASSERT_NE(second, nullptr);
  Mesh* small = NewTriangleMeshWithSubmesh(2);
  Weigh(small, 0);
  Mesh* other = NewTriangleMeshWithSubmesh(2);
  Weigh(other, 1);
  renderer->SetMeshObject(small);
  second->SetMeshObject(other);
  GiveBones(renderer);
  GiveBones(second);

  // Having a mesh and bones is not enough. A renderer enters the list that this function walks
  // only by becoming visible, and an empty list does not call the runner at all.
  EXPECT_EQ(SkinAllVisible(), 0);  // nothing visible yet
  EXPECT_EQ(runner.calls, 0);
  renderer->NotifyBecameVisible();
  second->NotifyBecameVisible();
  EXPECT_TRUE(renderer->IsSkinPending());
  EXPECT_EQ(GetSkinnedRendererListCount(), 2);

  EXPECT_EQ(SkinAllVisible(), 2);
  // Both jobs go over in one batch, hence one call with two jobs.
  EXPECT_EQ(runner.calls, 1);
  EXPECT_EQ(runner.jobs.size(), 2u);
  EXPECT_FALSE(renderer->IsSkinPending());

  // An invisible renderer leaves the list; the next frame skins the other alone.
  second->NotifyBecameInvisible();
  // The first renderer is no longer pending, yet it is skinned again: being in the visible list is
  // what counts for each frame. The job total goes from 2 to 3.
  EXPECT_EQ(SkinAllVisible(), 1);
  EXPECT_EQ(runner.calls, 2);
  EXPECT_EQ(runner.jobs.size(), 3u);
  // Visibility is undone by hand so that the shared list is empty again for whatever runs next.
  renderer->NotifyBecameInvisible();
  EXPECT_EQ(GetSkinnedRendererListCount(), 0);
}

// Records what the cloth path hands to the cloth module.
class RecordingCloth : public ClothModuleInterface {
 public:
  void* GetClothScene() override { return nullptr; }
  void SetGravity(const Float3&) override {}
  // Copies the first x out during the call and keeps no pointer to the vertices. It relies on the
  // position being the first thing in a vertex.
  void UpdateFromSkin(Component* cloth, void* vertices, void*, int32_t, uint32_t stride, bool writeBack) override {
    clothes.push_back(cloth);
    const auto* position = static_cast<const float*>(vertices);
    firstX.push_back(position[0]);
    strides.push_back(stride);
    writeBacks.push_back(writeBack);
  }
  void EnableCloth() override {}
  void ForgetClothScene() override {}
  void ReleaseClothScene() override {}
  std::vector<Component*> clothes;
  std::vector<float> firstX;
  std::vector<uint32_t> strides;
  std::vector<bool> writeBacks;
};

TEST_F(SkinnedRendererTest, ClothRenderersAreSkinnedOnTheClothPathOnlyAndUploadedAfter) {
  Entity* bone = nullptr;
  Mesh* mesh = FollowBoneAtTen(&bone);
  renderer->NotifyBecameVisible();
  // A non-null cloth is what moves the renderer to the other path. It points at no real cloth, so
  // it is reset before the renderer is destroyed.
  renderer->cloth = renderer;  // any component stands for the cloth here
  EXPECT_EQ(SkinAllVisible(), 0) << "a cloth's renderer is left to the cloth path";
  EXPECT_EQ(runner.calls, 0);

  DynamicArray<SkinnedRenderer*> list;
  // The array allocates under its tag, so the tag is set before anything is appended.
  list.tag = kMemoryTagDefault;
  EXPECT_EQ(SkinClothRenderers(list, false), 0) << "no cloth module";
  RecordingCloth cloth;
  SetClothModuleInterface(&cloth);
  // Skins the visible renderers that have a cloth, passes their vertices to the module and leaves
  // those renderers in the list. The list is the hand-over to FinishClothRenderers, which uploads
  // them and empties it.
  EXPECT_EQ(SkinClothRenderers(list, false), 1);
  ASSERT_EQ(list.size, 1u);
  EXPECT_EQ(list[0], renderer);
  ASSERT_EQ(cloth.clothes.size(), 1u);
  EXPECT_EQ(cloth.clothes[0], renderer);
  // The first vertex is at x = 0 in the mesh and its bone at x = 10, so an x of 10 shows that
  // skinning ran before the module was called.
  EXPECT_FLOAT_EQ(cloth.firstX[0], 10.0f) << "skinned on the CPU before the cloth sees it";
  EXPECT_EQ(cloth.strides[0], mesh->GetSharedData()->vertexData.streams[0].stride);
  EXPECT_FALSE(cloth.writeBacks[0]);
  // The cloth's result reaches the skinned buffer.
  reinterpret_cast<float*>(renderer->clothVertices.data)[0] = 42.0f;
  // The x was changed from 10 to 42 after the cloth step, so finding 42 in the buffer shows that
  // the upload happens here and takes the vertices as the cloth left them.
  FinishClothRenderers(list);
  EXPECT_EQ(list.size, 0u);
  SkinBufferHolder* holder = renderer->GetSkinnedBuffer();
  ASSERT_NE(holder, nullptr);
  auto* written = static_cast<const float*>(device.MapBuffer(holder->buffer, 0, holder->buffer->size));
  ASSERT_NE(written, nullptr);
  EXPECT_FLOAT_EQ(written[0], 42.0f);
  device.UnmapBuffer(holder->buffer, 0);
  // The module is a local object, so it is unregistered before it goes out of scope.
  SetClothModuleInterface(nullptr);
  renderer->cloth = nullptr;
  renderer->NotifyBecameInvisible();
  DestroyEntityHierarchy(bone);
}

TEST_F(SkinnedRendererTest, TheCpuRunnerWritesSkinnedVerticesIntoTheRenderersBuffer) {
  SetSkinJobRunner(nullptr);  // the default: map, run, unmap
  Entity* bone = CreateEntityWithComponents(CoreString("bone"), "TransformComponent", nullptr);
  ASSERT_NE(bone, nullptr);
  static_cast<TransformComponent*>(GetEntityTransform(bone))->SetLocalPosition({10, 0, 0});
  Mesh* mesh = NewTriangleMeshWithSubmesh(1);
  Weigh(mesh, 0);
  renderer->SetMeshObject(mesh);
  const GlobalObjectId bones[1] = {GetEntityTransform(bone)->GetObjectId()};
  renderer->SetBones(bones, 1);

  // Skins right away without the visible list, so no visibility call is needed first.
  ASSERT_TRUE(renderer->SkinNow());
  SkinBufferHolder* holder = renderer->GetSkinnedBuffer();
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(holder->buffer, nullptr);
  const uint32_t stride = mesh->GetSharedData()->vertexData.streams[0].stride;
  // The buffer holds exactly the three vertices of stream 0, with no spare room.
  ASSERT_EQ(holder->buffer->size, static_cast<int32_t>(stride * 3));
  auto* written = static_cast<const uint8_t*>(device.MapBuffer(holder->buffer, 0, holder->buffer->size));
  ASSERT_NE(written, nullptr);
  // Each vertex is its mesh position plus the bone's (10, 0, 0): (1, 0, 0) becomes (11, 0, 0), and
  // (0, 1, 0) becomes (10, 1, 0).
  const Float3 expected[3] = {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    // Steps by the stream's stride in bytes, since a vertex may hold more than its position.
    const auto* position = reinterpret_cast<const float*>(written + stride * static_cast<uint32_t>(i));
    EXPECT_FLOAT_EQ(position[0], expected[i].x) << i;
    EXPECT_FLOAT_EQ(position[1], expected[i].y) << i;
    EXPECT_FLOAT_EQ(position[2], expected[i].z) << i;
  }
  device.UnmapBuffer(holder->buffer, 0);
  DestroyEntityHierarchy(bone);
}

TEST_F(SkinnedRendererTest, ScaledRootDrawsWithTheFullMatrixOnlyWithoutBoneWeights) {
  TransformOf(child)->SetLocalScale({2, 2, 2});
  Mesh* plain = NewTriangleMeshWithSubmesh(1);
  renderer->SetMeshObject(plain);
  RefreshRenderableIfDirty(*renderer);
  EXPECT_FLOAT_EQ(renderer->block.worldMatrix.m[0], 2.0f) << "nothing deforms the vertices: the full matrix";
  // A non-zero type marks a matrix with scale in it; the weighted mesh below gets 0 for a matrix
  // without.
  EXPECT_NE(renderer->block.transformType, 0u);
  EXPECT_FLOAT_EQ(renderer->block.localBounds.extent.x, plain->GetLocalBounds().extent.x);

  // With bone weights the skinned vertices carry the scale: rotation and translation draw them, and
  // the drawing local bounds hold the scale the stored ones do not.
  Mesh* weighted = NewTriangleMeshWithSubmesh(1);
  Weigh(weighted, 0);
  renderer->SetMeshObject(weighted);
  // The bone is the scaled entity itself, so skinning already doubles the vertices. A world matrix
  // that still held the scale would double them a second time.
  const GlobalObjectId bones[1] = {GetEntityTransform(child)->GetObjectId()};
  renderer->SetBones(bones, 1);
  // Asks the next refresh to compute the stored bounds anew; the flag goes back to 0 only when
  // that succeeds.
  renderer->recomputeBounds = 1;
  RefreshRenderableIfDirty(*renderer);
  EXPECT_FLOAT_EQ(renderer->block.worldMatrix.m[0], 1.0f);
  EXPECT_EQ(renderer->block.transformType, 0u);
  EXPECT_EQ(renderer->recomputeBounds, 0);
  EXPECT_FLOAT_EQ(renderer->localBounds.extent.x, 0.5f);
  // The stored extent is 0.5 and the scale 2, which gives 0.5 * 2 = 1 for drawing. The world
  // center follows in the same way: 0.5 * 2 = 1.
  EXPECT_FLOAT_EQ(renderer->block.localBounds.extent.x, 1.0f);
  EXPECT_FLOAT_EQ(renderer->block.worldBounds.extent.x, 1.0f);
  EXPECT_FLOAT_EQ(renderer->block.worldBounds.center.x, 1.0f);
}

TEST_F(SkinnedRendererTest, BoundsFromBonesFollowTheBonesAndFailuresRetry) {
  Entity* bone = nullptr;
  FollowBoneAtTen(&bone);
  renderer->SetBoundsFromBones(true);
  RefreshRenderableIfDirty(*renderer);
  // The vertices span 0 to 1 in x and the bone adds 10, so the box runs from 10 to 11: center
  // 10.5, extent 0.5.
  EXPECT_FLOAT_EQ(renderer->block.worldBounds.center.x, 10.5f);
  EXPECT_FLOAT_EQ(renderer->block.worldBounds.extent.x, 0.5f);
  EXPECT_FLOAT_EQ(renderer->GetLocalBounds().center.x, 10.5f);  // the root sits at the origin

  // Bones that resolve to nothing give no box: the stored bounds are empty and asked for again.
  renderer->SetBoundsFromBones(false);
  // An id of 0 resolves to no transform, which makes the only bone missing.
  const GlobalObjectId missing[1] = {0};
  renderer->SetBones(missing, 1);
  renderer->recomputeBounds = 1;
  renderer->MarkBoundsDirty();
  RefreshRenderableIfDirty(*renderer);
  // The flag stays at 1, unlike after a successful refresh, so a later refresh tries again once
  // the bones can be found.
  EXPECT_EQ(renderer->recomputeBounds, 1);
  EXPECT_FLOAT_EQ(renderer->localBounds.extent.x, 0.0f);
  DestroyEntityHierarchy(bone);
}

TEST_F(SkinnedRendererTest, EachFrameSwapsTheSkinnedBuffersWhileThePreviousOneIsTracked) {
  Entity* bone = nullptr;
  FollowBoneAtTen(&bone);
  ASSERT_TRUE(renderer->SkinNow());
  SkinBufferHolder* first = renderer->GetSkinnedBuffer();
  ASSERT_NE(first, nullptr);
  // Storing the previous frame also moves the skinned buffer over to the previous slot. The
  // current slot is then empty until the renderer is skinned again.
  renderer->StorePreviousWorldMatrix();
  EXPECT_EQ(renderer->GetPreviousSkinnedBuffer(), first);
  EXPECT_EQ(renderer->GetSkinnedBuffer(), nullptr);
  ASSERT_TRUE(renderer->SkinNow());
  SkinBufferHolder* second = renderer->GetSkinnedBuffer();
  ASSERT_NE(second, nullptr);
  // The first buffer is still held as the previous one, so new vertices must go into another
  // buffer or they would overwrite last frame's.
  EXPECT_NE(second, first);

  // Turning the tracking off lets the previous buffer go at once, and from then on storing a frame
  // leaves the current buffer where it is.
  renderer->SetTrackPreviousSkin(false);
  EXPECT_EQ(renderer->GetPreviousSkinnedBuffer(), nullptr);
  renderer->StorePreviousWorldMatrix();
  EXPECT_EQ(renderer->GetSkinnedBuffer(), second);
  renderer->SetTrackPreviousSkin(true);  // nothing until a frame swaps
  EXPECT_EQ(renderer->GetPreviousSkinnedBuffer(), nullptr);
  DestroyEntityHierarchy(bone);
}

TEST_F(SkinnedRendererTest, NodesDrawTheSkinnedVerticesWithTheNodeTransform) {
  Entity* bone = nullptr;
  Mesh* mesh = FollowBoneAtTen(&bone);
  ASSERT_TRUE(renderer->SkinNow());
  // This empties the current slot, which is why the extraction below has to run a skin job before
  // it can fill its node.
  renderer->StorePreviousWorldMatrix();  // last frame's vertices become the previous ones
  RenderNodeQueue queue{};
  queue.Construct(kMemoryTagDefault);
  LinearBlockWriter writer{};
  // The writer allocates from the queue's arena, so the queue must be constructed first and must
  // outlive the writer.
  writer.Construct(&queue.arena);

  // Not skinned this frame: the node skins it first.
  const int calls = runner.calls;
  // Returns the index of the new node in the queue: 0 here, 1 for the next one, and -1 when no
  // node was added.
  ASSERT_EQ(renderer->ExtractRenderNode(queue, writer), 0);
  EXPECT_EQ(runner.calls, calls + 1);
  // This is a reference into the queue, so it is last used before a further node is extracted.
  RenderNode& node = queue[0];
  const auto* references = static_cast<const MeshDrawReferences*>(node.customData);
  ASSERT_NE(references, nullptr);
  EXPECT_EQ(references->skinnedBuffer, renderer->GetSkinnedBuffer());
  EXPECT_EQ(references->previousSkinnedBuffer, renderer->GetPreviousSkinnedBuffer());
  EXPECT_EQ(node.draw, &DrawSkinnedNode);
  EXPECT_EQ(GetPreviousPositionDraw(node), &DrawSkinnedNodeWithPrevious);
  EXPECT_EQ(node.cleanup, &ReleaseMeshNodeReferences);
  EXPECT_EQ(node.batchDraw, nullptr);
  EXPECT_NE(node.block.flags & kRenderableMotionFlag, 0u);

  std::vector<const DeviceBuffer*> firstStreams;
  // Notes the buffers of the latest draw while the call is being made. The lambda holds a local
  // vector by reference, so it is taken off the device again before the test ends.
  device.inspect = [&](RecordedCall& call) {
    if (call.operation != kRenderDeviceOperationDrawBuffers) return;
    const auto* streams = static_cast<const VertexStream*>(call.pointers[1]);
    firstStreams.clear();
    for (int32_t i = 0; i < static_cast<int32_t>(call.numbers[0]); ++i) firstStreams.push_back(streams[i].buffer);
  };
  // Forgets the calls made while skinning, so that the counts below cover this one draw.
  device.calls.clear();
  const uint32_t channels = 0x1;  // what the applied pass reads
  node.draw(queue.Nodes(), 0, &channels, 5);
  ASSERT_EQ(device.Count(kRenderDeviceOperationSetWorldMatrixAndType), 1u);
  ASSERT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), 1u);
  ASSERT_FALSE(firstStreams.empty());
  EXPECT_EQ(firstStreams[0], renderer->GetSkinnedBuffer()->buffer);
  const size_t streamCount = firstStreams.size();
  GetPreviousPositionDraw(node)(queue.Nodes(), 0, &channels, 0);
  // The draw with previous positions binds the same streams and appends one more at the end, last
  // frame's skinned vertices.
  ASSERT_EQ(firstStreams.size(), streamCount + 1);
  EXPECT_EQ(firstStreams.back(), renderer->GetPreviousSkinnedBuffer()->buffer);
  device.inspect = nullptr;

  // Skinned this frame: the next node needs no job. Without a mesh there is no node.
  ASSERT_EQ(renderer->ExtractRenderNode(queue, writer), 1);
  // The current buffer is still there from the first extraction, so the runner's count does not
  // move.
  EXPECT_EQ(runner.calls, calls + 1);
  SendMessageToObject(renderer, MeshUnloadingMessage, kEmptyMessagePayload);
  EXPECT_EQ(renderer->ExtractRenderNode(queue, writer), -1);
  EXPECT_EQ(queue.Count(), 2u);
  // Fetches the mesh again after the unload message dropped it; without a mesh the extraction
  // below would add no node.
  renderer->RefreshMesh();

  // Through the extraction table runs of skinned renderers are filled on the main thread.
  SceneRendererEntry entries[1] = {};
  entries[0].drawable = renderer;
  uint32_t indices[1] = {0};
  // There is one source and one index list per renderer list. Only list 0 is filled, with a single
  // index to the single entry, so exactly one node can come out.
  RenderNodeSource sources[kRendererListCount] = {};
  VisibleIndexList lists[kRendererListCount] = {};
  sources[0] = {entries};
  lists[0] = {indices, 1, 0};
  queue.Clear();
  ASSERT_TRUE(ExtractRenderNodes(&queue, sources, lists, nullptr, 0));
  ASSERT_EQ(queue.Count(), 1u);
  EXPECT_EQ(queue[0].draw, &DrawSkinnedNode);
  queue.Clear();
  queue.Destroy();
  (void)mesh;
  DestroyEntityHierarchy(bone);
}

TEST_F(SkinnedRendererTest, BakingWritesTheSkinnedVerticesIntoAnotherMesh) {
  Entity* bone = nullptr;
  Mesh* mesh = FollowBoneAtTen(&bone);
  // The root bone is set so that the check after baking can show that the bake leaves it as it
  // was.
  renderer->SetRootBone(GetEntityTransform(root)->GetObjectId());
  EXPECT_FALSE(renderer->BakeMesh(mesh));  // never into its own mesh
  // The refused bake must not have moved anything: x is still 0 and not the skinned 10.
  EXPECT_FLOAT_EQ((*mesh->GetPositionsBegin()).x, 0.0f);

  auto* target = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(target, nullptr);
  // Registered before the bake, so TearDown destroys the target even if an assertion ends the test
  // early.
  meshes.push_back(target);
  ASSERT_TRUE(renderer->BakeMesh(target));
  EXPECT_EQ(renderer->GetRootBone(), GetEntityTransform(root)->GetObjectId());
  ASSERT_EQ(target->GetVertexCount(), 3u);
  const Float3 expected[3] = {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}};
  int i = 0;
  for (auto it = target->GetPositionsBegin(); it != target->GetPositionsEnd() && i < 3; ++it, ++i) {
    EXPECT_FLOAT_EQ((*it).x, expected[i].x) << i;
    EXPECT_FLOAT_EQ((*it).y, expected[i].y) << i;
  }
  EXPECT_EQ(target->GetSubMeshCount(), 1u);
  // Triangles are carried over along with the vertices: one submesh with its three indices.
  EXPECT_EQ(target->GetSharedData()->GetIndexCount(), 3u);
  EXPECT_NE(target->meshFlags & kMeshFlagVerticesDirty, 0u);
  // The bounds are those of the skinned vertices, x from 10 to 11, and not a copy of the source
  // mesh's center of 0.5.
  EXPECT_FLOAT_EQ(target->GetLocalBounds().center.x, 10.5f);
  EXPECT_FLOAT_EQ(target->GetLocalBounds().extent.y, 0.5f);
  DestroyEntityHierarchy(bone);
}

TEST_F(SkinnedRendererTest, SkeletonPosesComeFromTheHookAfterTheAnimatorsFence) {
  // The pose is computed in a scheduled job, so this test needs a scheduler. It must stay alive
  // until every pose job has been waited for.
  ASSERT_TRUE(CreateGlobalJobScheduler("skinning", "skinning.worker", 2));
  Mesh* mesh = NewTriangleMeshWithSubmesh(2);
  Weigh(mesh, 1);
  renderer->SetMeshObject(mesh);
  skeleton.animator = GetEntityTransform(child);
  skeleton.nodes = {{100, 3}, {101, 6}};
  gPoseLog = {};

  // Without the hook a skeleton-driven renderer is not skinned.
  EXPECT_EQ(renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer), nullptr);
  SetSkinningPoseHook(&WritePose);
  SkinJob* job = renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->boneCount, 2);
  ASSERT_NE(job->matrixJob.group, nullptr);
  // Preparing the job puts the pose job into the animator's own fence, so the animator cannot be
  // changed while the pose is still being read.
  EXPECT_EQ(skeleton.fence.group, job->matrixJob.group) << "whoever waits for the animator waits for this";
  EXPECT_EQ(skeleton.fence.sequence, job->matrixJob.sequence);
  // Room for every vertex at the destination stride. The first factor is widened to size_t so that
  // the product is not computed in 32 bits.
  std::vector<uint8_t> out(size_t{job->destinationStride} * job->vertexCount);
  job->destination = out.data();
  // The hook has certainly finished only after this returns, so the log is not read earlier.
  job->Execute();  // waits for the pose first
  EXPECT_EQ(gPoseLog.worldOnly, 0);
  EXPECT_TRUE(gPoseLog.hadSharedData);
  EXPECT_EQ(gPoseLog.boneCount, 2);
  // The vertices follow bone 1, which maps to node 6, and the hook puts that bone at x = 1 + 6 =
  // 7; the first vertex adds 0.
  EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(out.data())[0], 7.0f) << "bone 1 is node 6";
  FreeSkinJob(job);

  // Bounds ask for world matrices at once.
  Matrix44 world[2];
  ASSERT_TRUE(renderer->ComputeBoneWorldMatrices(world, 2));
  EXPECT_EQ(gPoseLog.worldOnly, 1);
  // Bone 0 maps to node 3, so its x is 1 + 3 = 4. The result is read right after the call, with no
  // job to wait for.
  EXPECT_FLOAT_EQ(world[0].m[12], 4.0f);
  // Has to come before the scheduler is destroyed, since waiting for a job needs the scheduler
  // that runs it.
  renderer->UnbindSkeleton();  // waits for the renderer's pose job
  DestroyGlobalJobScheduler();
}

TEST_F(SkinnedRendererTest, BlendShapeWeightsBindThroughNamedAndIndexedPaths) {
  // Removes a binding that may already exist, so that the creation below is judged on its own.
  DestroyBlendShapeWeightBinding();
  CreateBlendShapeWeightBinding();
  EXPECT_EQ(GetBlendShapeWeightBinding(), nullptr) << "no animation module, no binding";
  // Only the address of this variable matters, as a non-null module pointer. Nothing in this test
  // may call through it.
  int module = 0;
  SetAnimationModuleInterface(reinterpret_cast<AnimationModuleInterface*>(&module));
  CreateBlendShapeWeightBinding();
  BlendShapeWeightBinding* binding = GetBlendShapeWeightBinding();
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdSkinnedRenderer, kBlendShapeWeightBindingKind), binding);

  // Six channels, two of them named "blink".
  Mesh* mesh = NewRiggedMesh(0, 0);
  const char* names[6] = {"smile", "blink", "blink", "frown", "jaw", "brow"};
  ASSERT_TRUE(ResizeArrayElements(mesh->blendShapes.channels, 6, kMemoryTagDefault));
  for (int i = 0; i < 6; ++i) InitBlendShapeChannel(mesh->blendShapes.channels[i], names[i], 0, 0);
  renderer->SetMeshObject(mesh);

  AnimationBindingKey key{};
  EXPECT_FALSE(binding->ParsePath("blendWeight.blink", true, key)) << "reference curves are refused";
  EXPECT_FALSE(binding->ParsePath("blink", false, key));
  BoundAnimationProperty bound{};
  // Parsing checks only the form of the path and accepts any channel name. Whether the mesh has
  // the channel is found out when the key is bound to a renderer.
  ASSERT_TRUE(binding->ParsePath("blendWeight.sneer", false, key));
  EXPECT_EQ(binding->Bind(renderer, key, bound), -1) << "the mesh has no such channel";
  ASSERT_TRUE(binding->ClaimAttribute(CoreString("blendWeight.blink"), false, key));
  // The hash covers the channel name alone, without the "blendWeight." prefix.
  EXPECT_EQ(key.attributeHash, ComputeCrc32String("blink"));
  ASSERT_EQ(binding->FindBinding(renderer, key, bound), kBlendShapeWeightValueType);
  EXPECT_EQ(bound.entryIndex, 1u) << "the first of two equal names";

  // Channel 5 on a renderer without weights: six weights, five of them 0.
  ASSERT_TRUE(renderer->GetBlendShapeWeights().size == 0);
  ASSERT_TRUE(binding->ParsePath("blendWeight.brow", false, key));
  ASSERT_EQ(binding->Bind(renderer, key, bound), kBlendShapeWeightValueType);
  // The first value written through the binding creates the weights: all six appear, and only
  // channel 5 is not 0.
  binding->SetValue(bound, 40.0f);
  ASSERT_EQ(renderer->GetBlendShapeWeights().size, 6u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(renderer->GetBlendShapeWeight(i), 0.0f);
  EXPECT_FLOAT_EQ(binding->GetValue(bound), 40.0f);

  // Index 12 goes back to a named path only on a mesh of more than 12 channels.
  const CoreString indexed = BlendShapeWeightBinding::FormatIndexedPath(12);
  EXPECT_STREQ(indexed.CStr(), "blendWeight[12]");
  // Index 12 does not exist on a mesh of six channels, so the answer is an empty string and not a
  // path to nothing.
  EXPECT_STREQ(binding->ConvertIndexedPath(renderer, indexed.CStr()).CStr(), "");
  // Indices count from 0: smile, blink, blink, frown, so 3 is "frown".
  EXPECT_STREQ(binding->ConvertIndexedPath(renderer, "blendWeight[3]").CStr(), "blendWeight.frown");
  // Only the bracket form is an index; after a dot, "3" would be a channel name.
  EXPECT_STREQ(binding->ConvertIndexedPath(renderer, "blendWeight.3").CStr(), "");
  Mesh* wide = NewRiggedMesh(0, 0);
  // Thirteen channels is the smallest count for which index 12 is valid.
  ASSERT_TRUE(ResizeArrayElements(wide->blendShapes.channels, 13, kMemoryTagDefault));
  for (int i = 0; i < 13; ++i) InitBlendShapeChannel(wide->blendShapes.channels[i], ("shape" + std::to_string(i)).c_str(), 0, 0);
  renderer->SetMeshObject(wide);
  EXPECT_STREQ(binding->ConvertIndexedPath(renderer, indexed.CStr()).CStr(), "blendWeight.shape12");
  EXPECT_STREQ(binding->GetPathOfChannel(root, 0).CStr(), "") << "not a skinned renderer";

  DestroyBlendShapeWeightBinding();
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdSkinnedRenderer, kBlendShapeWeightBindingKind), nullptr);
  // The module pointer refers to a local variable, so it is cleared before that goes out of scope.
  SetAnimationModuleInterface(nullptr);
  // The named channels are released while the meshes still exist; TearDown destroys the meshes
  // afterwards.
  ClearBlendShapeData(mesh->blendShapes);
  ClearBlendShapeData(wide->blendShapes);
}

}  // namespace
