// One-frame drawables: the transform set's layer and shadow rules, the submesh clamp, the own sheet
// copied only when the stored hashes differ (and unshared from a holder), a camera's list truncated
// at and below its size, a draw-entry drawable without entries making no node, the scripts'
// instanced draws joining the same list, and the small bounds helpers.
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/tests/report_capture.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "render/pipeline/instancing/instanced_mesh_request.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {

// Checks drawables that live for one frame on a camera's list, or on the scene's list when no
// camera is given. The fixture makes a camera with an empty list; the tests create drawables
// through the static Create functions, which add them to the list, and then inspect their
// settings, property sheets, render nodes and lifetime. Clearing the list destroys what it drops.
// TearDown therefore clears both lists while the camera, the scene and the mesh class still exist.
class OneFrameRenderableTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    // Classes join before the object system starts.
    ASSERT_TRUE(DefineMeshClass());
    RenderLoopTest::SetUp();
    camera = NewCamera();
    ASSERT_NE(camera->temporaryRenderers, nullptr);
    identity.SetIdentity();
  }
  void TearDown() override {
    camera->ClearTemporaryRenderers(0);
    scene->ClearTemporaryRenderers();
    // Runs after each test, including those that never installed the services.
    UninstallOneFrameRenderableServices();
    RenderLoopTest::TearDown();
    UndefineMeshClass();
  }
  // Three vertices and an arbitrary submesh count are enough here, since the tests look at index
  // clamping and lifetime, not at drawn geometry. The caller destroys the mesh.
  Mesh* NewMesh(int32_t submeshes) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    const Float3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->SetVertices(positions, 3);
    mesh->SetSubMeshCount(static_cast<uint32_t>(submeshes), false);
    return mesh;
  }
  // Counts the camera's list only; drawables made without a camera do not show here.
  size_t ListSize() const { return camera->temporaryRenderers->renderers.size; }

  Camera* camera = nullptr;
  Matrix44 identity;
  const AABB box{{0, 0, 0}, {1, 1, 1}};
};

TEST_F(OneFrameRenderableTest, LayersOutsideTheRangeBecomeZeroAndShadowModesAreMasked) {
  struct Case {
    int32_t layer;
    int32_t stored;
  } cases[] = {{5, 5}, {31, 31}, {32, 0}, {-1, 0}};
  for (const Case& c : cases) {
    // The shadow mode 6 is 110 in binary. Only its two low bits are kept, so 2 is read back from
    // the flags below.
    MeshRenderable* renderable = MeshRenderable::Create(identity, nullptr, box, 0, c.layer, 6, 3, 0, camera);
    ASSERT_NE(renderable, nullptr);
    EXPECT_EQ(renderable->GetLayer(), c.stored) << c.layer;
    EXPECT_EQ((renderable->block.flags >> kRenderableShadowCastingShift) & 3u, 2u);
    EXPECT_NE(renderable->block.flags & kRenderableReceivesShadows, 0u);
    EXPECT_FALSE(renderable->IsDirty(0));
  }
  EXPECT_EQ(ListSize(), 4u);
}

TEST_F(OneFrameRenderableTest, ASubmeshIndexAtTheCountBecomesZero) {
  Mesh* mesh = NewMesh(3);
  // Three submeshes allow the indices 0 to 2. Both 3, the first one past the end, and -1 fall back
  // to 0 and not to the nearest valid index.
  for (const auto& [asked, kept] : {std::pair{2, 2}, {3, 0}, {-1, 0}}) {
    MeshRenderable* renderable = MeshRenderable::CreateWithMeshBounds(identity, mesh, 0, 0, 0, 0, asked, camera);
    ASSERT_NE(renderable, nullptr);
    EXPECT_EQ(renderable->GetSubmeshIndex(), kept) << asked;
  }
  // A mesh that goes away leaves its users without it: they make no node.
  MeshRenderable* user = MeshRenderable::Create(identity, mesh, box, 0, 0, 0, 0, 0, camera);
  DestroyObjectNow(mesh);
  EXPECT_EQ(user->GetMesh(), nullptr);
}

TEST_F(OneFrameRenderableTest, AnOverrideWithTheSameStoredHashCopiesNothingAndUnsharesFirst) {
  MeshRenderable* renderable = MeshRenderable::Create(identity, nullptr, box, 0, 0, 0, 0, 0, camera);
  ShaderValueSheet values;
  values.Construct(kMemoryTagDefault);
  values.SetFloat(ShaderPropertyName::IdFromString("_Glow"), 2.0f);
  // The override compares stored hashes, not contents, so the hash has to be computed again after
  // each change to the values.
  values.ComputeHash();
  ASSERT_TRUE(renderable->SetPropertyOverride(values));
  ShaderValueSheet* own = renderable->GetOwnSheetIfAny();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(renderable->block.propertySheet, own);
  EXPECT_EQ(own->Count(), 1);
  // Same stored hash: the own sheet is not written (a marker value it holds stays).
  own->SetFloat(ShaderPropertyName::IdFromString("_Marker"), 1.0f);
  ASSERT_TRUE(renderable->SetPropertyOverride(values));
  EXPECT_EQ(renderable->GetOwnSheetIfAny()->Count(), 2);
  // Another hash: copied; a reader holding the own sheet keeps its copy untouched.
  own->referenceCount += 1;
  values.SetFloat(ShaderPropertyName::IdFromString("_Glow"), 3.0f);
  values.ComputeHash();
  ASSERT_TRUE(renderable->SetPropertyOverride(values));
  EXPECT_NE(renderable->GetOwnSheetIfAny(), own);
  // The old sheet still has _Glow and _Marker, while the new one holds only the copied _Glow.
  EXPECT_EQ(own->Count(), 2);
  EXPECT_EQ(renderable->GetOwnSheetIfAny()->Count(), 1);
  EXPECT_EQ(renderable->block.propertySheet, renderable->GetOwnSheetIfAny());
  // Gives back the reference taken by hand above; the drawable has already let go of this sheet.
  ReleasePropertySheetReference(own);
  values.DestroyStorage();
}

TEST_F(OneFrameRenderableTest, TruncatingAtTheCurrentSizeDestroysNothing) {
  // The layer doubles as a creation number, so the drawable that survives the truncation can be
  // recognised.
  for (int32_t i = 0; i < 3; ++i) MeshRenderable::Create(identity, nullptr, box, 0, i, 0, 0, 0, camera);
  camera->ClearTemporaryRenderers(3);
  EXPECT_EQ(ListSize(), 3u);
  // The argument is the size to keep: the first drawable stays and the two after it are destroyed.
  camera->ClearTemporaryRenderers(1);
  ASSERT_EQ(ListSize(), 1u);
  EXPECT_EQ(camera->temporaryRenderers->renderers[0]->GetLayer(), 0);
  // Without a camera the scene's list takes it.
  ASSERT_NE(MeshRenderable::Create(identity, nullptr, box, 0, 0, 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(scene->GetTemporaryRenderers().renderers.size, 1u);
}

TEST_F(OneFrameRenderableTest, NodesComeFromMeshesAndEntriesOnly) {
  RenderNodeQueue queue;
  queue.Construct(kMemoryTagFrame);
  ASSERT_TRUE(queue.Resize(2));
  std::memset(static_cast<void*>(queue.Nodes()), 0, 2 * sizeof(RenderNode));
  LinearBlockWriter writer;
  // The writer allocates from the queue's arena, so it must not be used once the queue is
  // destroyed.
  writer.Construct(&queue.arena);
  DrawEntryRenderable* entries = DrawEntryRenderable::Create(nullptr, nullptr, 0, 0, nullptr, identity, 7, box, 0, 0,
                                                             0, 0, camera);
  ASSERT_NE(entries, nullptr);
  // The third value in the braces is the node index. A filled node returns that index, and -1 says
  // that no node was made.
  EXPECT_EQ(entries->FillRenderNode(queue.Nodes(), {entries, 1.0f, 0, &writer}), -1);
  const uint32_t range[8] = {0, 0, 3, 0, 0, 3, 1, 0};
  ASSERT_TRUE(entries->AddEntry(range, nullptr));
  EXPECT_EQ(entries->FillRenderNode(queue.Nodes(), {entries, 1.0f, 0, &writer}), 0);
  // The 7 given to Create arrives in the node unchanged.
  EXPECT_EQ(queue[0].reservedShort, 7);
  MeshRenderable* meshless = MeshRenderable::Create(identity, nullptr, box, 0, 0, 0, 0, 0, camera);
  EXPECT_EQ(meshless->FillRenderNode(queue.Nodes(), {meshless, 1.0f, 1, &writer}), -1);
  queue.Destroy();
}

TEST_F(OneFrameRenderableTest, ScriptedInstancedDrawsJoinTheCamerasList) {
  Mesh* mesh = NewMesh(1);
  Matrix44 matrices[2];
  matrices[0].SetIdentity();
  matrices[1].SetIdentity();
  // Without the list behind them they are refused.
  {
    ReportCapture reports;
    // Refused while no service is installed; ReportCapture is in scope to take what the refusal
    // reports.
    EXPECT_EQ(DrawMeshInstancedRequest(mesh, nullptr, 0, 0, matrices, 2, nullptr, camera), nullptr);
  }
  InstallOneFrameRenderableServices();
  InstancedMeshRenderable* drawn = DrawMeshInstancedRequest(mesh, nullptr, 0, 0, matrices, 2, nullptr, camera);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(ListSize(), 1u);
  camera->ClearTemporaryRenderers(0);
  // Clearing the list destroyed the instanced drawable too. Only then is the mesh it used
  // destroyed.
  EXPECT_EQ(GetLiveInstancedMeshRenderableCount(), 0);
  DestroyObjectNow(mesh);
}

TEST(RenderableHelpers, BoundsAndValues) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(IsBoundsFinite({{1, 2, 3}, {4, 5, 6}}));
  // A single infinite or NaN component is enough to fail, whether it sits in the centre or in the
  // extent.
  EXPECT_FALSE(IsBoundsFinite({{1, 2, inf}, {4, 5, 6}}));
  EXPECT_FALSE(IsBoundsFinite({{1, 2, 3}, {4, std::nanf(""), 6}}));
  EXPECT_EQ(ClampFloat(-1.0f, 0.0f, 2.0f), 0.0f);
  EXPECT_EQ(ClampFloat(3.0f, 0.0f, 2.0f), 2.0f);
  EXPECT_EQ(ClampFloat(1.5f, 0.0f, 2.0f), 1.5f);
  // The centre is the middle of the corners and the extent half their distance: x gives (-1 + 3) /
  // 2 = 1, y gives (4 - 0) / 2 = 2, and equal z corners give a flat box with extent 0.
  const AABB box = MinMaxToCenterExtent({{-1, 0, 2}, {3, 4, 2}});
  EXPECT_EQ(box.center.x, 1.0f);
  EXPECT_EQ(box.extent.y, 2.0f);
  EXPECT_EQ(box.extent.z, 0.0f);
  EXPECT_FALSE(Vector3Differs({1, 2, 3}, {1, 2, 3}));
  EXPECT_TRUE(Vector3Differs({1, 2, 3}, {1, 2, 4}));
}

}  // namespace
