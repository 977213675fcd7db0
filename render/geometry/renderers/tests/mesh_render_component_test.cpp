// The mesh holder and the mesh renderer on live entities: the holder's announcements, the renderer
// following the holder, the mesh links and messages, bounds, and the single-renderer node.
#include <gtest/gtest.h>

#include "objects/core/core_classes.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity_creation.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "foundation/jobs/job_scheduler.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

// Exercises a mesh holder and a mesh renderer as components of real entities. The fixture defines
// the component classes, creates an entity that has a holder but no renderer, and owns a node
// queue plus the meshes made through NewMesh. A test gives the holder a mesh, which reaches the
// renderer either when the renderer is added or later through the holder, and then checks the
// cached mesh, bounds, dirty bits or extracted nodes. Queued nodes hold references on a mesh's
// shared data, so the queue is emptied before the meshes are destroyed.
int gMeshChangedCount = 0;
// The registry takes a plain function pointer, so the count lives in a global and carries over
// between tests until SetUp resets it.
void CountMeshChanged(Object*, int32_t, const MessagePayload&) { ++gMeshChangedCount; }

// The holder's class callbacks plus a listener of its own announcement.
void RegisterHolderWithListener() {
  // The class definition in SetUp names this function as its registration callback, so the
  // holder's own handlers must be registered from here or the holder would go without them.
  MeshHolder::RegisterClassCallbacks();
  GetMessageRegistry().RegisterHandler(&MeshHolder::typeInfo, MeshChangedMessage, &CountMeshChanged, nullptr);
}

class MeshRenderComponentTest : public RendererTest {
 protected:
  // Classes come first because the entity is assembled from component names, which must already be
  // defined.
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    // The holder is defined by hand, unlike the two classes around it, so that
    // RegisterHolderWithListener can be its callback.
    ASSERT_TRUE(DefineCoreClass(kClassIdMeshHolder, {&MeshHolder::typeInfo, &MeshHolder::Create,
                                                     static_cast<int32_t>(sizeof(MeshHolder)),
                                                     &RegisterHolderWithListener, nullptr, nullptr}));
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    RendererTest::SetUp();
    // The trailing nullptr ends the list of component names. There is no renderer yet, which lets
    // a test choose a mesh before adding one.
    entity = CreateEntityWithComponents(CoreString("mesh entity"), "TransformComponent", "MeshHolder", nullptr);
    ASSERT_NE(entity, nullptr);
    holder = static_cast<MeshHolder*>(FindComponentOfType(entity, &MeshHolder::typeInfo));
    ASSERT_NE(holder, nullptr);
    gMeshChangedCount = 0;  // creation and setup announce the empty choice
    queue.Construct(kMemoryTagDefault);
    writer.Construct(&queue.arena);
  }
  // Nodes go first, then the entity whose components refer to the meshes, then the meshes. The
  // classes are undefined last, in the reverse of the order SetUp defined them, once no object of
  // theirs is left.
  void TearDown() override {
    queue.Clear();
    queue.Destroy();
    DestroyEntityHierarchy(entity);
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    RendererTest::TearDown();
    UndefineMeshRenderComponentClass();
    UndefineMeshHolderClass();
    UndefineMeshClass();
  }
  // The fixture keeps the mesh and destroys it in TearDown, so tests must not. A count of 0 gives
  // an empty mesh for tests that set their own vertices.
  Mesh* NewMesh(uint32_t vertexCount) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(mesh, nullptr);
    if (mesh == nullptr) return nullptr;
    meshes.push_back(mesh);
    if (vertexCount != 0) {
      EXPECT_TRUE(mesh->ResizeVertices(vertexCount, 1));
      std::vector<uint16_t> indices(vertexCount);
      // Index i names vertex i, so a count of 3 gives 0, 1, 2. The cast to 16 bits would wrap for
      // counts above 65536.
      for (uint32_t i = 0; i < vertexCount; ++i) indices[i] = static_cast<uint16_t>(i);
      EXPECT_TRUE(mesh->SetIndices16(indices.data(), vertexCount, 0, 0, true));
    }
    return mesh;
  }
  MeshRenderComponent* AddRenderer() {
    CoreString error;
    auto* renderer = static_cast<MeshRenderComponent*>(AddComponentByName(entity, "MeshRenderComponent", &error));
    // ASSERT macros need a void function, so this records the failure and still returns. Callers
    // must check for null before using the result.
    EXPECT_NE(renderer, nullptr);
    return renderer;
  }

  Entity* entity = nullptr;
  MeshHolder* holder = nullptr;
  std::vector<Mesh*> meshes;
  RenderNodeQueue queue{};
  LinearBlockWriter writer{};
};

TEST_F(MeshRenderComponentTest, HolderAnnouncesEveryChoiceAndOnlyWithAnOwner) {
  Mesh* mesh = NewMesh(3);
  holder->SetMeshObject(mesh);
  EXPECT_EQ(gMeshChangedCount, 1);
  holder->SetMesh(mesh->GetObjectId());  // the same id: announced again
  EXPECT_EQ(gMeshChangedCount, 2);
  EXPECT_EQ(holder->GetMeshInstance(), mesh);
  holder->SetMesh(0);
  EXPECT_EQ(gMeshChangedCount, 3);
  EXPECT_EQ(holder->GetMeshInstance(), nullptr);

  // This holder belongs to no entity. Writing the field directly skips SetMesh, so the two calls
  // below are what could announce, and the count has to stay at 3.
  MeshHolder loose(kMemoryTagDefault, 0);
  loose.mesh = mesh->GetObjectId();
  loose.SyncRenderer();
  loose.ClearRenderer();
  EXPECT_EQ(gMeshChangedCount, 3);
}

TEST_F(MeshRenderComponentTest, RendererAddedToAHolderEntityTakesItsMeshAndFollowsIt) {
  Mesh* first = NewMesh(3);
  Mesh* second = NewMesh(6);
  // The mesh is chosen before the renderer exists, so the renderer has to fetch it from the holder
  // when it is added; no later announcement brings it.
  holder->SetMeshObject(first);
  MeshRenderComponent* renderer = AddRenderer();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->GetMeshReference(), first->GetObjectId());
  EXPECT_EQ(renderer->GetCachedMesh(), first);

  // Setting the first mesh kept the batch; moving to another mesh drops it.
  renderer->SetStaticBatchInfo(0, 1);
  holder->SetMeshObject(second);
  EXPECT_EQ(renderer->GetCachedMesh(), second);
  EXPECT_FALSE(renderer->IsStaticallyBatched());

  // Both the stored id and the cached pointer must go, or the renderer could keep drawing a mesh
  // it no longer names.
  holder->ClearRenderer();
  EXPECT_EQ(renderer->GetMeshReference(), 0u);
  EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
}

// Colliders and other components ask an entity for its renderer's bounds; the renderer answers.
TEST_F(MeshRenderComponentTest, TheEntityAnswersWithItsRenderersBounds) {
  AABB bounds;
  EXPECT_FALSE(GetRendererLocalBounds(entity, &bounds)) << "no renderer yet";
  Mesh* mesh = NewMesh(0);
  // The box runs from (-1, 0, 0) to (1, 2, 4), so its centre is (0, 1, 2) and its extent (1, 1,
  // 2). The mesh has no indices, so the vertices alone decide it.
  const Float3 points[3] = {{-1, 0, 0}, {1, 2, 0}, {0, 0, 4}};
  ASSERT_TRUE(mesh->SetVertices(points, 3));
  holder->SetMeshObject(mesh);
  ASSERT_NE(AddRenderer(), nullptr);
  ASSERT_TRUE(GetRendererLocalBounds(entity, &bounds));
  EXPECT_FLOAT_EQ(bounds.center.y, 1.0f);
  EXPECT_FLOAT_EQ(bounds.extent.z, 2.0f);
  // The transform moves after the local bounds were read. The world centre goes from x 0 to 10
  // while the extent stays 1.
  static_cast<TransformComponent*>(GetEntityTransform(entity))->SetWorldPosition({10, 0, 0});
  ASSERT_TRUE(GetRendererWorldAABB(entity, &bounds));
  EXPECT_FLOAT_EQ(bounds.center.x, 10.0f);
  EXPECT_FLOAT_EQ(bounds.extent.x, 1.0f);
}

TEST_F(MeshRenderComponentTest, ExtractionStopsAfterUnloadingUntilARefresh) {
  Mesh* mesh = NewMesh(3);
  holder->SetMeshObject(mesh);
  MeshRenderComponent* renderer = AddRenderer();
  ASSERT_NE(renderer, nullptr);

  // The result is the new node's index in the queue, or -1 when no node was made.
  const int32_t index = renderer->ExtractRenderNode(queue, writer);
  ASSERT_EQ(index, 0);
  const auto* references = static_cast<const MeshDrawReferences*>(queue[0].customData);
  ASSERT_NE(references, nullptr);
  EXPECT_EQ(references->sharedData, mesh->GetSharedData());
  EXPECT_EQ(references->rendererId, renderer->GetObjectId());
  EXPECT_EQ(queue[0].cleanup, &ReleaseMeshNodeReferences);
  EXPECT_EQ((mesh->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty)), 0u);  // uploaded first

  // The message drops the cached pointer while the mesh itself still exists. Extraction then
  // returns -1 and must leave the queue at one node.
  SendMessageToObject(renderer, MeshUnloadingMessage, kEmptyMessagePayload);
  EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
  EXPECT_EQ(renderer->ExtractRenderNode(queue, writer), -1);
  EXPECT_EQ(queue.Count(), 1u);
  // The renderer finds its mesh again without the holder choosing it anew, so the next node gets
  // index 1.
  renderer->RefreshMeshes();
  EXPECT_EQ(renderer->ExtractRenderNode(queue, writer), 1);
}

TEST_F(MeshRenderComponentTest, MeshChangesReachTheRendererThroughItsUserLink) {
  Mesh* mesh = NewMesh(3);
  holder->SetMeshObject(mesh);
  MeshRenderComponent* renderer = AddRenderer();
  ASSERT_NE(renderer, nullptr);
  // A new renderer may already be dirty. Clearing that first means the bit checked after the mesh
  // change can only come from the change.
  RefreshRenderableIfDirty(*renderer);
  EXPECT_FALSE(renderer->IsDirty(1));
  const Float3 points[3] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
  ASSERT_TRUE(mesh->SetVertices(points, 3));
  mesh->RecalculateBoundsAndNotify();
  EXPECT_TRUE(renderer->IsDirty(1));
  renderer->UpdateLocalBounds();
  // The new points span y 0 to 4 and x 0 to 2, which gives a centre y of 2 and an extent x of 1.
  EXPECT_FLOAT_EQ(renderer->block.localBounds.center.y, 2.0f);
  EXPECT_FLOAT_EQ(renderer->block.localBounds.extent.x, 1.0f);
}

TEST_F(MeshRenderComponentTest, StaticBatchBoundsJoinTheNamedSubmeshes) {
  Mesh* mesh = NewMesh(0);
  const Float3 points[4] = {{0, 0, 0}, {1, 0, 0}, {10, 10, 10}, {12, 10, 10}};
  ASSERT_TRUE(mesh->SetVertices(points, 4));
  ASSERT_TRUE(mesh->SetSubMeshCount(2, false));
  // Submesh 0 uses points 0 and 1, submesh 1 points 2 and 3. The triangles repeat a vertex, which
  // is enough for bounds.
  const uint16_t a[3] = {0, 1, 0};
  const uint16_t b[3] = {2, 3, 2};
  ASSERT_TRUE(mesh->SetIndices16(a, 3, 0, 0, true));
  ASSERT_TRUE(mesh->SetIndices16(b, 3, 1, 0, true));
  holder->SetMeshObject(mesh);
  MeshRenderComponent* renderer = AddRenderer();
  ASSERT_NE(renderer, nullptr);

  // The arguments are the first submesh and the number of submeshes. Here submesh 1 alone spans x
  // 10 to 12, so the centre is 11.
  renderer->SetStaticBatchInfo(1, 1);
  AABB box = renderer->ComputeLocalBounds();
  EXPECT_FLOAT_EQ(box.center.x, 11.0f);
  EXPECT_EQ(renderer->GetStaticBatchMeshId(), mesh->GetObjectId());
  // Both submeshes together span x 0 to 12 and z 0 to 10, giving centre 6, extent 6 and z extent
  // 5.
  renderer->SetStaticBatchInfo(0, 2);
  box = renderer->ComputeLocalBounds();
  EXPECT_FLOAT_EQ(box.center.x, 6.0f);
  EXPECT_FLOAT_EQ(box.extent.x, 6.0f);
  EXPECT_FLOAT_EQ(box.extent.z, 5.0f);
  // A count of 0 means no batch, so the batch mesh id reads 0 although the renderer still has its
  // mesh.
  renderer->SetStaticBatchInfo(0, 0);
  EXPECT_EQ(renderer->GetStaticBatchMeshId(), 0u);
}

// One entity with a holder and a renderer of the mesh (none for null).
MeshRenderComponent* NewMeshRendererEntity(Mesh* mesh, std::vector<Entity*>& entities) {
  // The renderer exists before the mesh is chosen here, so it learns of the mesh from the holder's
  // change. The caller destroys the entities collected in the vector.
  Entity* entity =
      CreateEntityWithComponents(CoreString("drawn"), "TransformComponent", "MeshHolder", "MeshRenderComponent", nullptr);
  EXPECT_NE(entity, nullptr);
  entities.push_back(entity);
  static_cast<MeshHolder*>(FindComponentOfType(entity, &MeshHolder::typeInfo))->SetMeshObject(mesh);
  return static_cast<MeshRenderComponent*>(FindComponentOfType(entity, &MeshRenderComponent::typeInfo));
}

TEST_F(MeshRenderComponentTest, ExtractionFillsReadyRenderersOnJobsAndTheRestOnTheMainThread) {
  ASSERT_TRUE(CreateGlobalJobScheduler("extraction", "extraction.worker", 2));
  std::vector<Entity*> entities;
  Mesh* uploaded = NewMesh(3);
  // Uploading now is what separates this mesh from the pending one, whose vertices and indices are
  // still dirty when extraction starts.
  uploaded->UploadToDevice();
  Mesh* pending = NewMesh(3);
  MeshRenderComponent* ready = NewMeshRendererEntity(uploaded, entities);
  MeshRenderComponent* late = NewMeshRendererEntity(pending, entities);
  MeshRenderComponent* empty = NewMeshRendererEntity(nullptr, entities);
  MeshRenderComponent* batched = NewMeshRendererEntity(uploaded, entities);
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(late, nullptr);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(batched, nullptr);
  RefreshRenderableIfDirty(*ready);  // nothing left for the main thread
  batched->SetStaticBatchInfo(0, 1);
  // This renderer is otherwise ready, so a job can still fill its node; the outside block affects
  // the batching flags.
  batched->hasExternalPropertyBlock = 1;
  RefreshRenderableIfDirty(*batched);

  SceneRendererEntry entries[4] = {};
  entries[0].drawable = ready;
  entries[1].drawable = late;
  entries[2].drawable = empty;
  entries[3].drawable = batched;
  uint32_t indices[4] = {0, 1, 2, 3};
  RenderNodeSource sources[kRendererListCount] = {};
  VisibleIndexList lists[kRendererListCount] = {};
  // Just the first list has entries; the others stay zeroed and add no nodes.
  sources[0] = {entries};
  lists[0] = {indices, 4, 4};
  ASSERT_TRUE(ExtractRenderNodes(&queue, sources, lists, nullptr, 0));

  // The job run fills the ready renderers in place; the upload waits for the main thread, whose
  // nodes follow the jobs'; a renderer without a mesh makes none.
  ASSERT_EQ(queue.Count(), 3u);
  // Queue order differs from entry order: entries 0 and 3 come from the jobs, then entry 1 from
  // the main thread, and entry 2 makes no node.
  EXPECT_EQ(queue[0].drawable, static_cast<Renderable*>(ready));
  EXPECT_EQ(queue[1].drawable, static_cast<Renderable*>(batched));
  EXPECT_EQ(queue[2].drawable, static_cast<Renderable*>(late));
  EXPECT_EQ(pending->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty), 0u);
  EXPECT_FALSE(late->IsDirty(0));
  // Nodes from jobs and from the main thread must carry the same callbacks and references to their
  // own renderer.
  for (size_t i = 0; i < queue.Count(); ++i) {
    const auto* references = static_cast<const MeshDrawReferences*>(queue[i].customData);
    ASSERT_NE(references, nullptr) << i;
    EXPECT_EQ(references->rendererId, queue[i].drawable->GetRendererId()) << i;
    EXPECT_EQ(queue[i].draw, &DrawMeshRenderNode) << i;
    EXPECT_EQ(queue[i].batchDraw, &DrawRenderNodeRun) << i;
    EXPECT_EQ(queue[i].cleanup, &ReleaseMeshNodeReferences) << i;
  }
  EXPECT_EQ(queue[0].batchingFlags, kMeshNodeBatchable | kMeshNodeDynamicBatchable);
  EXPECT_EQ(queue[1].batchingFlags, 0u) << "an outside property block keeps the node out of batches";
  // One reference is the mesh's own and two belong to the nodes of the ready and batched
  // renderers, which share this mesh.
  EXPECT_EQ(uploaded->GetSharedData()->GetReferenceCount(), 3);

  // Shadow-caster views take only casters.
  queue.Clear();
  ready->SetShadowCastingMode(0);
  late->SetShadowCastingMode(0);
  batched->SetShadowCastingMode(1);
  ASSERT_TRUE(ExtractRenderNodes(&queue, sources, lists, nullptr, kExtractShadowCastersOnly));
  ASSERT_EQ(queue.Count(), 1u);
  EXPECT_EQ(queue[0].drawable, static_cast<Renderable*>(batched));
  queue.Clear();
  // Clearing the queue ran the nodes' cleanup, so just the mesh's own reference remains.
  EXPECT_EQ(uploaded->GetSharedData()->GetReferenceCount(), 1);
  // These entities are not the fixture's, so they must go here, before TearDown destroys the
  // meshes they refer to.
  for (Entity* entity : entities) DestroyEntityHierarchy(entity);
  DestroyGlobalJobScheduler();
}

}  // namespace
