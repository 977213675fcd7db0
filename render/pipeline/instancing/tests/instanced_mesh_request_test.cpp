// The script's instanced mesh request through its native entry: the one-frame drawable it makes,
// the node it fills and the draws of its arrays in batches of the pass's instance limit.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/pipeline/instancing/instanced_mesh_request.h"
#include "render/pipeline/instancing/instancing_support.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/pipeline/instancing/tests/instancing_test_support.h"

namespace {

// The render loop's side: keeps the drawables it is given and answers the pass's layout.
class TakingServices : public InstancedMeshServices {
 public:
  // Returning true leaves the drawable alive with this list; the fixture destroys what is in it at
  // teardown.
  bool AddOneFrameRenderable(Renderable& renderable, Object* camera) override {
    taken.push_back(&renderable);
    cameras.push_back(camera);
    return true;
  }
  const InstancingLayout* GetAppliedPassLayout(const uint32_t*, uint32_t* channelMask) override {
    *channelMask = 1;
    return layout;
  }
  RenderDevice* GetDrawDevice() override { return device; }

  std::vector<Renderable*> taken;
  std::vector<Object*> cameras;
  // Borrowed from the test body, which sets it before the node is drawn.
  const InstancingLayout* layout = nullptr;
  RenderDevice* device = nullptr;
};

// Puts a recording render loop behind the requests and offers one queue node to fill, so a test
// can go from the request to the device calls without a real frame.
class InstancedMeshRequestTest : public InstancingTest {
 protected:
  void SetUp() override {
    InstancingTest::SetUp();
    services.device = device;
    SetInstancedMeshServices(&services);
    queue.Construct(kMemoryTagDefault);
    ASSERT_TRUE(queue.Resize(1));
    AbandonRenderNode(queue[0]);
    writer.Construct(&queue.arena);
  }
  // The order matters: the queue goes first because filled nodes still hold references to mesh
  // buffers and arrays, then the drawables, then the services, then the pool they came from. The
  // live count at the end catches a drawable that neither the request nor this loop destroyed.
  void TearDown() override {
    queue.Destroy();
    for (Renderable* renderable : services.taken) {
      DestroyInstancedMeshRenderable(static_cast<InstancedMeshRenderable*>(renderable));
    }
    SetInstancedMeshServices(nullptr);
    DestroyInstancedMeshPool();
    EXPECT_EQ(GetLiveInstancedMeshRenderableCount(), 0);
    InstancingTest::TearDown();
  }
  // Matrix i moves x by i, so element 12 of a matrix (the x translation) tells which one arrived
  // in a slot.
  static std::vector<Matrix44> Translations(int32_t count) {
    std::vector<Matrix44> matrices(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) matrices[static_cast<size_t>(i)].SetTranslate({static_cast<float>(i), 0, 0});
    return matrices;
  }

  TakingServices services;
  RenderNodeQueue queue;
  LinearBlockWriter writer;
};

// Covers three sources of instance data at once: matrices for all instances, tints for the first
// two, and a gloss that only the layout's defaults give. 1023 matrices leave a last batch of one,
// since 2 * 511 = 1022.
TEST_F(InstancedMeshRequestTest, ARequestOf1023MatricesWithALimitOf511Draws511And511And1) {
  InstancingLayout layout;
  BuildLayout(layout, {{"_ObjectToWorld", 511, kInstancedMatrix}, {"_Tint", 511, kInstancedVector},
                       {"_Gloss", 511, kInstancedFloat}}, {});
  ShaderValueSheet defaults;
  defaults.Construct(kMemoryTagDefault);
  defaults.SetFloat(Id("_Gloss"), 0.75f);
  layout.defaultValues = &defaults;
  services.layout = &layout;

  Mesh* mesh = NewMeshWithVertices(4);
  const uint16_t triangle[] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(triangle, 3, 0, kTopologyTriangles, true));
  const std::vector<Matrix44> matrices = Translations(1023);
  // The caller's tints: only two, the rest padded with the (zero) default.
  ShaderValueSheet values;
  values.Construct(kMemoryTagDefault);
  const ShaderVector tints[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  // 16 is the byte size of one vector element and 2 the number of elements.
  values.SetArray(Id("_Tint"), kSheetVector, tints, 16, 2);
  // The fake pointer must not be dereferenced; the test just compares its address.
  Object* camera = reinterpret_cast<Object*>(&services);  // only passed along
  InstancedMeshRenderable* renderable =
      DrawMeshInstancedRequest(mesh, nullptr, 5, 0, matrices.data(), 1023, &values, camera);
  ASSERT_NE(renderable, nullptr);
  ASSERT_EQ(services.taken.size(), 1u);
  EXPECT_EQ(services.cameras[0], camera);
  EXPECT_EQ(renderable->GetKind(), kInstancedMeshRenderableKind);
  EXPECT_EQ(renderable->GetLayer(), 5);
  // Bounds: the union of the mesh's box under each matrix, the transform a translation to its centre.
  const AABB local = mesh->GetLocalBounds();
  const AABB& world = renderable->block.worldBounds;
  // The translations run from 0 to 1022, so the lower x edge stays that of the mesh and the upper
  // one moves by 1022.
  EXPECT_FLOAT_EQ(world.center.x - world.extent.x, local.center.x - local.extent.x);
  EXPECT_FLOAT_EQ(world.center.x + world.extent.x, local.center.x + local.extent.x + 1022.0f);
  EXPECT_FLOAT_EQ(renderable->block.worldMatrix.m[12], world.center.x);

  // The render loop fills its node (uploading the mesh) and draws it.
  ASSERT_EQ(renderable->FillRenderNode(queue.Nodes(), RenderNodeFillArguments{renderable, 1.0f, 0, &writer}), 0);
  ASSERT_NE(mesh->GetGpuBuffers(), nullptr);
  // Forgets sheets recorded before the draw, so the lookups below see those of the draw.
  sheets.clear();
  queue[0].draw(queue.Nodes(), 0, nullptr, 0);
  EXPECT_EQ(DrawnInstanceCounts(), (std::vector<int32_t>{511, 511, 1}));

  // The base-instance value 0, then the lacking gloss with its default once, then one sheet a batch.
  const std::vector<CopiedSheet> bases = SheetsOf(kRenderDeviceOperationSetShaderValues);
  ASSERT_EQ(bases.size(), 1u);
  // The script path gives a plain 0 here, unlike the renderer path, where the value is the range's
  // base plus 0.5.
  EXPECT_EQ(bases[0].at(GetBaseInstancePropertyId()).floats[0], 0.0f);
  const std::vector<CopiedSheet> shared = SheetsOf(kRenderDeviceOperationSetSharedShaderValues);
  // One sheet for the defaulted gloss plus three batch sheets; batch b is therefore at index b +
  // 1.
  ASSERT_EQ(shared.size(), 4u);
  const CopiedArray& gloss = shared[0].at(Id("_Gloss"));
  // The default array has the full limit of 511 elements, so the one upload covers the largest
  // batch; 510 is its last slot.
  EXPECT_EQ(gloss.count, 511);
  EXPECT_EQ(gloss.floats[510], 0.75f);
  const int32_t counts[3] = {511, 511, 1};
  for (int32_t batch = 0; batch < 3; ++batch) {
    SCOPED_TRACE(batch);
    const CopiedSheet& sheet = shared[static_cast<size_t>(batch) + 1];
    const CopiedArray& world = sheet.at(GetObjectToWorldPropertyId());
    ASSERT_EQ(world.count, counts[batch]);
    // Batch 2 starts at matrix 2 * 511 = 1022 and holds one instance, so its first and last slot
    // are the same.
    EXPECT_EQ(world.floats[12], static_cast<float>(batch * 511)) << "matrices b .. b + n - 1";
    EXPECT_EQ(world.floats[static_cast<size_t>(counts[batch] - 1) * 16 + 12],
              static_cast<float>(batch * 511 + counts[batch] - 1));
    const CopiedArray& tint = sheet.at(Id("_Tint"));
    ASSERT_EQ(tint.count, counts[batch]);
    // Batch 0 begins with the caller's red tint. Batches 1 and 2 start at elements 511 and 1022,
    // past the two given, and the defaults hold no tint, so they read zero.
    EXPECT_EQ(tint.floats[0], batch == 0 ? 1.0f : 0.0f) << "the caller's value, else the default";
    EXPECT_EQ(sheet.count(Id("_Gloss")), 0u);
  }

  // The node's cleanup gives back its references; then the drawable goes.
  MeshGpuBuffers* buffers = mesh->GetGpuBuffers();
  // One reference is the mesh's, the other the node's; clearing the queue must give back exactly
  // the node's.
  EXPECT_EQ(buffers->referenceCount.load(), 2);
  queue.Clear();
  EXPECT_EQ(buffers->referenceCount.load(), 1);
  // The drawable keeps its own reference to the arrays until teardown destroys it.
  EXPECT_EQ(renderable->arrays->referenceCount, 1);
  values.DestroyStorage();
  defaults.DestroyStorage();
}

// Submeshes 0 and 2 share an index count, so the single-submesh request asks for submesh 1, whose
// count of 6 is unique.
TEST_F(InstancedMeshRequestTest, ARequestedSubmeshIsTheOneDrawnAndMinusOneDrawsEvery) {
  InstancingLayout layout;
  BuildLayout(layout, {{"_ObjectToWorld", 511, kInstancedMatrix}}, {});
  services.layout = &layout;
  Mesh* mesh = NewMeshWithVertices(4);
  ASSERT_TRUE(mesh->SetSubMeshCount(3, false));
  // Submeshes of 3, 6 and 3 indices: a draw's index count tells which one it was.
  const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
  const int32_t counts[3] = {3, 6, 3};
  // A count of 3 takes the first triangle of the shared index array, 6 takes both.
  for (uint32_t s = 0; s < 3; ++s) ASSERT_TRUE(mesh->SetIndices16(indices, counts[s], s, kTopologyTriangles, true));
  const std::vector<Matrix44> matrices = Translations(2);
  // Each request fills a node of its own and draws it.
  ASSERT_TRUE(queue.Resize(2));
  AbandonRenderNode(queue[1]);
  auto drawnIndexCounts = [&](int32_t subMesh, int32_t node) {
    device->calls.clear();
    std::vector<int32_t> drawn;
    InstancedMeshRenderable* renderable =
        DrawMeshInstancedRequest(mesh, nullptr, 0, 0, matrices.data(), 2, nullptr, nullptr, subMesh);
    EXPECT_NE(renderable, nullptr);
    // ASSERT macros need a function returning void, so the lambda leaves by hand before it would
    // use a null drawable.
    if (renderable == nullptr) return drawn;
    EXPECT_EQ(renderable->GetSubMesh(), subMesh);
    EXPECT_EQ(renderable->FillRenderNode(queue.Nodes(), RenderNodeFillArguments{renderable, 1.0f, node, &writer}), node);
    queue[static_cast<size_t>(node)].draw(queue.Nodes(), node, nullptr, 0);
    for (const RecordedCall& draw : device->Only(kRenderDeviceOperationDrawBuffers)) {
      // A draw without ranges is recorded as -1, which fails the comparison instead of reading an
      // empty vector.
      drawn.push_back(draw.ranges.empty() ? -1 : draw.ranges[0].indexCount);
    }
    return drawn;
  };
  EXPECT_EQ(drawnIndexCounts(1, 0), std::vector<int32_t>{6});
  // The parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(drawnIndexCounts(-1, 1), (std::vector<int32_t>{3, 6, 3}));
  ReportCapture reports;
  // The mesh has submeshes 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(DrawMeshInstancedRequest(mesh, nullptr, 0, 0, matrices.data(), 2, nullptr, nullptr, 3), nullptr);
  EXPECT_EQ(reports.Count(), 1u) << "a submesh the mesh lacks";
  queue.Clear();
}

TEST_F(InstancedMeshRequestTest, BadRequestsAreRefusedAndAnAbsentRenderLoopDropsTheDrawable) {
  Mesh* mesh = NewMeshWithVertices(3);
  // 1024 real matrices back the largest case; 1023 is accepted in the first test, so this is the
  // first count refused.
  const std::vector<Matrix44> matrices = Translations(1024);
  struct Case {
    const char* what;
    Mesh* mesh;
    const Matrix44* matrices;
    int32_t count;
  };
  const Case cases[] = {{"no mesh", nullptr, matrices.data(), 1},
                        {"no matrices", mesh, nullptr, 1},
                        {"zero matrices", mesh, matrices.data(), 0},
                        {"more than a sheet array holds", mesh, matrices.data(), 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so the count of one belongs to that request alone.
    ReportCapture reports;
    EXPECT_EQ(DrawMeshInstancedRequest(c.mesh, nullptr, 0, 0, c.matrices, c.count, nullptr, nullptr), nullptr);
    EXPECT_EQ(reports.Count(), 1u);
  }
  // The refusals come before the drawable would reach the render loop.
  EXPECT_TRUE(services.taken.empty());

  SetInstancedMeshServices(nullptr);  // the defaults: no one-frame list
  // The request itself is valid here; with nobody to take the drawable, it must be destroyed
  // within the call and null returned.
  EXPECT_EQ(DrawMeshInstancedRequest(mesh, nullptr, 0, 0, matrices.data(), 4, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLiveInstancedMeshRenderableCount(), 0);
  // The user list is circular: a head whose next is itself is an empty list.
  EXPECT_EQ(mesh->users.next, &mesh->users) << "the dropped drawable left the mesh's users";
  SetInstancedMeshServices(&services);
}

TEST_F(InstancedMeshRequestTest, AMeshDestroyedFirstLeavesTheDrawableWithNothingToFill) {
  Mesh* mesh = NewMeshWithVertices(3);
  const std::vector<Matrix44> matrices = Translations(2);
  InstancedMeshRenderable* renderable =
      DrawMeshInstancedRequest(mesh, nullptr, 0, 0, matrices.data(), 2, nullptr, nullptr);
  ASSERT_NE(renderable, nullptr);
  EXPECT_EQ(renderable->GetMesh(), mesh);
  // Drops the fixture's pointer first, since it would dangle once the mesh is destroyed below.
  meshes.clear();
  DestroyObjectNow(mesh);
  EXPECT_EQ(renderable->GetMesh(), nullptr);
  // -1 means no node was filled, where a fill otherwise returns the node's index.
  EXPECT_EQ(renderable->FillRenderNode(queue.Nodes(), RenderNodeFillArguments{renderable, 1.0f, 0, &writer}), -1);
}

TEST_F(InstancedMeshRequestTest, TheSupportFlagFollowsTheAnnouncedCapabilities) {
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  // The capabilities are shared by the whole process, so the value is put back at the end.
  const uint8_t saved = caps.supportsInstancing;
  ASSERT_TRUE(RegisterInstancingSupportCallback());
  // Registering again still returns true. That it adds no second entry shows below, where one
  // removal is enough to stop the refresh.
  ASSERT_TRUE(RegisterInstancingSupportCallback()) << "a second registration adds nothing";
  caps.supportsInstancing = 1;
  GetEngineEventList(kEventListGraphicsCapabilities).InvokeAll();
  EXPECT_TRUE(GetInstancingSupportFlag());
  caps.supportsInstancing = 0;
  GetEngineEventList(kEventListGraphicsCapabilities).InvokeAll();
  EXPECT_FALSE(GetInstancingSupportFlag());
  UnregisterInstancingSupportCallback();
  // Set to 1 while the cached flag is 0: a callback still on the list would turn the flag true and
  // fail the check.
  caps.supportsInstancing = 1;
  GetEngineEventList(kEventListGraphicsCapabilities).InvokeAll();
  EXPECT_FALSE(GetInstancingSupportFlag()) << "removed: no longer refreshed";
  caps.supportsInstancing = saved;
}

}  // namespace
