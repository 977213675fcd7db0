// The skinned renderer component: its settings checks, blend-shape weights, buffers, and the
// skeleton binding through a fake animation module.
#include <gtest/gtest.h>

#include <map>

#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity_creation.h"
#include "objects/geometry/geometry_types.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/skeleton_binding.h"
#include "render/geometry/renderers/skin_dispatch.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "graphics/device/device_buffer.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

// Answers with a fixed animator and a table of known node hashes.
class FakeSkeleton : public SkeletonBindingServices {
 public:
  Component* FindAnimator(Entity*) override { return animator; }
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
  Component* animator = nullptr;
  std::map<uint32_t, uint16_t> nodes;
  std::vector<uint32_t> lookedUp;
};

// Records what it is given and runs the jobs as the CPU default does, without buffers to map.
class RecordingRunner : public SkinJobRunner {
 public:
  bool SupportsGpuSkinning(RenderDevice*) override { return gpu; }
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

class SkinnedRendererTest : public RendererTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineSkinnedRendererClass());
    RendererTest::SetUp();
    root = CreateEntityWithComponents(CoreString("rig"), "TransformComponent", nullptr);
    child = CreateEntityWithComponents(CoreString("body"), "TransformComponent", nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(static_cast<TransformComponent*>(GetEntityTransform(child))
                    ->SetParent(static_cast<TransformComponent*>(GetEntityTransform(root)), 0));
    CoreString error;
    renderer = static_cast<SkinnedRenderer*>(AddComponentByName(child, "SkinnedRenderer", &error));
    ASSERT_NE(renderer, nullptr);
    SetSkeletonBindingServices(&skeleton);
    SetSkinJobRunner(&runner);
  }
  void TearDown() override {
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
    meshes.push_back(mesh);
    const Float3 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_TRUE(mesh->SetVertices(points, 3));
    std::vector<Matrix44> poses(boneCount);
    for (Matrix44& pose : poses) pose.SetIdentity();
    EXPECT_TRUE(mesh->SetBindPoses(poses.data(), boneCount));
    EXPECT_TRUE(ResizeArrayElements(mesh->boneNameHashes, hashCount, kMemoryTagDefault));
    for (size_t i = 0; i < hashCount; ++i) mesh->boneNameHashes[i] = static_cast<uint32_t>(100 + i);
    return mesh;
  }

  // Bone weights that name bone index for every vertex, and the renderer's bones as the two transforms.
  void Weigh(Mesh* mesh, int32_t index) {
    std::vector<BoneWeights4> weights(mesh->GetVertexCount(), BoneWeights4{{1, 0, 0, 0}, {index, 0, 0, 0}});
    ASSERT_TRUE(mesh->SetBoneWeights(weights.data(), weights.size()));
  }
  void GiveBones(SkinnedRenderer* target) {
    const GlobalObjectId bones[2] = {GetEntityTransform(child)->GetObjectId(), GetEntityTransform(root)->GetObjectId()};
    target->SetBones(bones, 2);
  }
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
  for (int32_t value : {3, 5, 8, -1}) {
    EXPECT_FALSE(renderer->SetBonesPerVertex(value)) << value;
    EXPECT_EQ(renderer->GetBonesPerVertex(), 4);
  }
  EXPECT_EQ(capture.Count(), 4u);
}

TEST_F(SkinnedRendererTest, SkeletonBindingFromAnAncestorUsesThePathHashForTheRoot) {
  Mesh* mesh = NewRiggedMesh(2, 2);
  renderer->SetMeshObject(mesh);
  ASSERT_TRUE(renderer->UsesSkeletonBinding());
  skeleton.animator = GetEntityTransform(root);  // stands in for the animator on the ancestor
  const uint32_t pathHash = ComputeCrc32String("body");
  skeleton.nodes = {{pathHash, 7}, {100, 3}, {101, 5}};
  const DynamicArray<uint16_t>& map = renderer->GetBoneIndexMap();
  ASSERT_EQ(map.size, 2u);
  EXPECT_EQ(map[0], 3);
  EXPECT_EQ(map[1], 5);
  EXPECT_EQ(renderer->GetRootNodeIndex(), 7);
  EXPECT_EQ(renderer->GetBoundAnimator(), skeleton.animator);
  ASSERT_FALSE(skeleton.lookedUp.empty());
  EXPECT_EQ(skeleton.lookedUp[0], pathHash);

  // A new bone list drops the binding; an unknown bone leaves the map empty.
  const GlobalObjectId bones[1] = {GetEntityTransform(child)->GetObjectId()};
  renderer->SetBones(bones, 1);
  EXPECT_EQ(renderer->GetBoundAnimator(), nullptr);
  EXPECT_FALSE(renderer->UsesSkeletonBinding());
  renderer->SetBones(nullptr, 0);
  skeleton.nodes.erase(101);
  EXPECT_EQ(renderer->GetBoneIndexMap().size, 0u);
}

TEST_F(SkinnedRendererTest, SkeletonOnTheOwnEntityHasRootZeroAndMismatchedHashesReport) {
  Mesh* mesh = NewRiggedMesh(2, 2);
  renderer->SetMeshObject(mesh);
  skeleton.animator = GetEntityTransform(child);
  skeleton.nodes = {{100, 1}, {101, 2}};
  EXPECT_EQ(renderer->GetBoneIndexMap().size, 2u);
  EXPECT_EQ(renderer->GetRootNodeIndex(), 0);
  EXPECT_EQ(skeleton.lookedUp.size(), 2u);  // no root look-up

  ReportCapture capture;
  Mesh* mismatched = NewRiggedMesh(3, 2);
  renderer->SetMeshObject(mismatched);
  EXPECT_EQ(renderer->GetBoneIndexMap().size, 0u);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(renderer->GetBoundAnimator(), nullptr);

  // Without the module nothing binds, silently.
  renderer->SetMeshObject(mesh);
  SetSkeletonBindingServices(nullptr);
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
  EXPECT_EQ(renderer->GetBlendShapeWeights().size, 3u);
  EXPECT_EQ(renderer->GetActiveBlendShapeCount(), 1u);
  EXPECT_TRUE(renderer->SetBlendShapeWeight(2, kBlendShapeWeightThreshold));  // at the threshold: inactive
  EXPECT_EQ(renderer->GetActiveBlendShapeCount(), 1u);
  ReportCapture capture;
  EXPECT_FALSE(renderer->SetBlendShapeWeight(3, 1.0f));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(renderer->GetBlendShapeWeight(3), 0.0f);
  EXPECT_FLOAT_EQ(renderer->GetBlendShapeWeight(0), 30.0f);

  // An unloading mesh takes the channel count with it: the weights stay but read as none.
  SendMessageToObject(renderer, MeshUnloadingMessage, kEmptyMessagePayload);
  EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
  EXPECT_EQ(renderer->GetActiveBlendShapeCount(), 0u);
  EXPECT_EQ(renderer->GetBlendShapeWeight(0), 0.0f);
  EXPECT_EQ(mesh->blendShapes.channels.size, 3u);
  ASSERT_TRUE(ResizeArrayElements(mesh->blendShapes.channels, 0, kMemoryTagDefault));
}

TEST_F(SkinnedRendererTest, JobSelectionFollowsBonesBlendShapesAndTheDevice) {
  runner.gpu = true;
  Mesh* mesh = NewTriangleMeshWithSubmesh(2);
  Weigh(mesh, 1);
  ASSERT_TRUE(ResizeArrayElements(mesh->blendShapes.channels, 1, kMemoryTagDefault));
  renderer->SetMeshObject(mesh);
  GiveBones(renderer);

  SkinJob* job = renderer->PrepareSkinJob(kSkinJobMayUseGpu | kSkinJobNoDeviceBuffer);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->boneCount, 2);
  EXPECT_EQ(job->gpu, 1);
  FreeSkinJob(job);
  job = renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer);  // not offered the device
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->gpu, 0);
  FreeSkinJob(job);

  // An active blend shape keeps the job on the CPU.
  ASSERT_TRUE(renderer->SetBlendShapeWeight(0, 50.0f));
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
  EXPECT_EQ(job->boneCount, 0);
  EXPECT_EQ(job->matrices, nullptr);
  FreeSkinJob(job);

  ReportCapture capture;
  Mesh* beyond = NewTriangleMeshWithSubmesh(2);
  Weigh(beyond, 2);  // index 2 with two bind poses
  renderer->SetMeshObject(beyond);
  EXPECT_EQ(renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer), nullptr);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_FALSE(renderer->SkinNow());
  EXPECT_EQ(runner.calls, 0);

  // A mesh without submeshes has nothing to skin.
  Mesh* empty = NewRiggedMesh(2, 2);
  ASSERT_TRUE(empty->SetSubMeshCount(0, false));
  renderer->SetMeshObject(empty);
  EXPECT_EQ(renderer->PrepareSkinJob(kSkinJobNoDeviceBuffer), nullptr);
}

TEST_F(SkinnedRendererTest, SkinAllVisibleHandsEveryCpuJobToTheRunnerOnce) {
  CoreString error;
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

  EXPECT_EQ(SkinAllVisible(), 0);  // nothing visible yet
  EXPECT_EQ(runner.calls, 0);
  renderer->NotifyBecameVisible();
  second->NotifyBecameVisible();
  EXPECT_TRUE(renderer->IsSkinPending());
  EXPECT_EQ(GetSkinnedRendererListCount(), 2);

  EXPECT_EQ(SkinAllVisible(), 2);
  EXPECT_EQ(runner.calls, 1);
  EXPECT_EQ(runner.jobs.size(), 2u);
  EXPECT_FALSE(renderer->IsSkinPending());

  // An invisible renderer leaves the list; the next frame skins the other alone.
  second->NotifyBecameInvisible();
  EXPECT_EQ(SkinAllVisible(), 1);
  EXPECT_EQ(runner.calls, 2);
  EXPECT_EQ(runner.jobs.size(), 3u);
  renderer->NotifyBecameInvisible();
  EXPECT_EQ(GetSkinnedRendererListCount(), 0);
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

  ASSERT_TRUE(renderer->SkinNow());
  SkinBufferHolder* holder = renderer->GetSkinnedBuffer();
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(holder->buffer, nullptr);
  const uint32_t stride = mesh->GetSharedData()->vertexData.streams[0].stride;
  ASSERT_EQ(holder->buffer->size, static_cast<int32_t>(stride * 3));
  auto* written = static_cast<const uint8_t*>(device.MapBuffer(holder->buffer, 0, holder->buffer->size));
  ASSERT_NE(written, nullptr);
  const Float3 expected[3] = {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    const auto* position = reinterpret_cast<const float*>(written + stride * static_cast<uint32_t>(i));
    EXPECT_FLOAT_EQ(position[0], expected[i].x) << i;
    EXPECT_FLOAT_EQ(position[1], expected[i].y) << i;
    EXPECT_FLOAT_EQ(position[2], expected[i].z) << i;
  }
  device.UnmapBuffer(holder->buffer, 0);
  DestroyEntityHierarchy(bone);
}

}  // namespace
