// The manager's frame entries and drawing on the recording device: the upload written into a root's
// own buffers, overlays drawn in list order after waiting for their builds, the display rule, the
// camera renderables of enabled and on-demand cameras, drawn through the camera's one-frame list in
// the batch's vertex layout, the managed pre-render call made before the batches are built, and the
// sort key.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/device/view/device_view.h"

#include "foundation/memory/block_layout.h"
#include "graphics/device/cpu_device_buffer.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "ui/tests/tree/ui_tree_fixture.h"
#include "ui/tree/ui_batch_upload.h"
#include "ui/tree/ui_camera_renderables.h"
#include "ui/tree/ui_root_drawing.h"

namespace {

std::vector<UiGroupRenderable> gRenderables;
bool RecordRenderable(const UiGroupRenderable& renderable) {
  gRenderables.push_back(renderable);
  return true;
}

class UiManagerDrawingTest : public UiTreeTest {
 protected:
  void SetUp() override {
    DefineCameraClass();
    UiTreeTest::SetUp();
    CreateCameraRegistry();
    gRenderables.clear();
    SetUiTemporaryRenderableFactory(&RecordRenderable);
    material = NewTexture2D();  // any registered object stands for a material
    loadedMaterials.insert(material->GetObjectId());
    quad = NewQuadMesh(1);
  }
  void TearDown() override {
    SetUiTemporaryRenderableFactory(nullptr);
    UiTreeTest::TearDown();
    DestroyCameraRegistry();
    UndefineCameraClass();
  }
  // A root of the mode with one quad element, built.
  UiRoot* DrawnRoot(int32_t mode) {
    UiRoot* root = NewRoot();
    root->SetRenderMode(mode);
    UiGeometryRenderer* element = NewElement(root);
    element->SetMesh(quad);
    element->SetMaterialCount(1);
    element->SetMaterial(material, 0);
    element->SetColor({1, 0.5f, 0, 1});
    Update(root);
    return root;
  }
  // A camera on an Entity of its own.
  Camera* NewCamera() {
    Entity* entity = CreateEntityWithComponents(CoreString("camera"), "TransformComponent", "Camera", nullptr);
    if (entity == nullptr) return nullptr;
    entities.push_back(entity);
    return static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
  }
  std::vector<double> EndedJobs() const {
    std::vector<double> handles;
    for (const RecordedCall& call : device->Only(kRenderDeviceOperationEndGeometryJob)) handles.push_back(call.numbers[0]);
    return handles;
  }
  Object* material = nullptr;
  Mesh* quad = nullptr;
};

TEST_F(UiManagerDrawingTest, TheUploadWritesTheRootsBuffersAsAGeometryJob) {
  UiRoot* root = DrawnRoot(kUiRenderModeWorld);
  UiBatchOutput& output = root->GetBatchOutput();
  ASSERT_NE(output.uploadFence, 0u);
  const uint32_t fence = output.uploadFence;
  output.WaitForBuild();
  EXPECT_EQ(EndedJobs(), std::vector<double>{static_cast<double>(fence)});
  EXPECT_EQ(output.uploadFence, 0u);
  ASSERT_EQ(output.groups.size, 1u);
  ASSERT_EQ(output.batchCount, 1);
  EXPECT_EQ(output.vertexStride, 60);
  auto* vertices = reinterpret_cast<const UiVertex*>(static_cast<CpuDeviceBuffer*>(output.vertexBuffer)->storage);
  auto* indices = reinterpret_cast<const uint16_t*>(static_cast<CpuDeviceBuffer*>(output.indexBuffer)->storage);
  ASSERT_NE(vertices, nullptr);
  // The quad's corners (0..1) in the root's space, in the element's colour (red 255, green 128).
  EXPECT_EQ(vertices[3].position[0] - vertices[0].position[0], 1.0f);
  EXPECT_EQ(vertices[0].color, 0xFF0080FFu);
  const std::vector<uint16_t> expected = {0, 1, 2, 2, 1, 3};
  EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), expected);
}

TEST_F(UiManagerDrawingTest, OverlaysDrawInListOrderAfterTheirBuildsAndOnlyOnTheirDisplay) {
  UiRoot* later = DrawnRoot(kUiRenderModeScreenOverlay);
  UiRoot* first = DrawnRoot(kUiRenderModeScreenOverlay);
  UiRoot* elsewhere = DrawnRoot(kUiRenderModeScreenOverlay);
  later->SetSortingOrder(5);
  first->SetSortingOrder(-1);
  elsewhere->SetTargetDisplay(2);
  const double fenceFirst = first->GetBatchOutput().uploadFence;
  const double fenceLater = later->GetBatchOutput().uploadFence;
  UiManager::DrawOverlayRoots(0);
  // Each root waits for its own upload as it is drawn: -1 before 5, display 2 not at all.
  EXPECT_EQ(EndedJobs(), (std::vector<double>{fenceFirst, fenceLater}));
  EXPECT_EQ(device->Count(kRenderDeviceOperationSetProjectionMatrix), 2u);
  EXPECT_NE(elsewhere->GetBatchOutput().uploadFence, 0u);
}

TEST_F(UiManagerDrawingTest, EqualOrdersKeepTheirInsertionOrderUntilSortedByObjectId) {
  UiRoot* one = NewRoot();
  UiRoot* two = NewRoot();
  one->SetRenderMode(kUiRenderModeScreenOverlay);
  two->SetRenderMode(kUiRenderModeScreenOverlay);
  // a has the lower object id; it is listed again after b.
  UiRoot* a = one->GetObjectId() < two->GetObjectId() ? one : two;
  UiRoot* b = a == one ? two : one;
  UiManager* manager = GetUiManager();
  a->SetEnabled(false);
  a->SetEnabled(true);
  ASSERT_EQ(manager->GetRoots().size, 2u);
  EXPECT_EQ(manager->GetRoots()[0], b);
  manager->SortRoots();
  EXPECT_EQ(manager->GetRoots()[0], a);
  EXPECT_EQ(manager->GetRoots()[1], b);
}

TEST_F(UiManagerDrawingTest, ADisabledCameraGetsRenderablesOnlyFromAnOnDemandRender) {
  Camera* camera = NewCamera();
  ASSERT_NE(camera, nullptr);
  UiRoot* world = DrawnRoot(kUiRenderModeWorld);
  UiManager::AddRenderablesForCameraList(1);
  ASSERT_EQ(gRenderables.size(), 1u);
  const UiGroupRenderable& made = gRenderables[0];
  EXPECT_EQ(made.owner, world);
  EXPECT_EQ(made.camera, camera);
  EXPECT_EQ(made.sequence, 1);
  EXPECT_EQ(made.batchCount, 1);
  EXPECT_EQ(made.material, material->GetObjectId());
  EXPECT_EQ(made.sortKey, 0x80008000u);  // layer 0, order 0
  EXPECT_EQ(made.vertexStride, 60);

  gRenderables.clear();
  camera->SetEnabled(false);
  UiManager::AddRenderablesForCameraList(1);
  EXPECT_TRUE(gRenderables.empty());
  UiManager::AddRenderablesForCamera(*camera);
  EXPECT_EQ(gRenderables.size(), 1u);
}

TEST_F(UiManagerDrawingTest, ACameraRootDrawsItsBatchesThroughTheCamerasOneFrameList) {
  Camera* camera = NewCamera();
  ASSERT_NE(camera, nullptr);
  UiRoot* root = DrawnRoot(kUiRenderModeCamera);
  root->SetCamera(camera->GetObjectId());
  UiBatchOutput& output = root->GetBatchOutput();
  output.WaitForBuild();
  ASSERT_EQ(output.batchCount, 1);
  TemporaryRendererList* list = camera->temporaryRenderers;
  ASSERT_NE(list, nullptr);

  // Without the factory the camera's list stays empty.
  SetUiTemporaryRenderableFactory(nullptr);
  UiManager::AddRenderablesForCameraList(1);
  EXPECT_EQ(list->renderers.size, 0u);

  InstallUiCameraRenderables();
  UiManager::AddRenderablesForCameraList(1);
  ASSERT_EQ(list->renderers.size, 1u);
  auto* drawn = dynamic_cast<DrawEntryRenderable*>(list->renderers[0]);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->GetEntryCount(), 1);
  EXPECT_EQ(drawn->GetVertexLayout(), output.vertexDeclaration);
  EXPECT_EQ(drawn->block.sortKey, 0x80008000u);
  EXPECT_EQ(drawn->GetReferenceWord(), material->GetObjectId());

  // Its render node draws the root's buffers, in the root's stride and layout, over the batch's range.
  RenderNodeQueue queue;
  queue.Construct(kMemoryTagFrame);
  ASSERT_TRUE(queue.Resize(1));
  std::memset(static_cast<void*>(queue.Nodes()), 0, sizeof(RenderNode));
  LinearBlockWriter writer;
  writer.Construct(&queue.arena);
  ASSERT_EQ(drawn->FillRenderNode(queue.Nodes(), {drawn, 1.0f, 0, &writer}), 0);
  device->calls.clear();
  const uint32_t pass = 0;
  queue[0].draw(queue.Nodes(), 0, &pass, 0);
  const std::vector<RecordedCall> draws = device->Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  const RecordedCall& draw = draws[0];
  ASSERT_EQ(draw.pointers.size(), 4u);
  EXPECT_EQ(draw.pointers[3], output.vertexDeclaration);
  EXPECT_EQ(draw.streamStrides, std::vector<int32_t>{60});
  ASSERT_EQ(draw.ranges.size(), 1u);
  EXPECT_EQ(draw.ranges[0].indexCount, 6);
  EXPECT_EQ(draw.ranges[0].vertexCount, 4);
  // The vertices drawn are the element's quad (0..1 across) in its colour, the indices its two triangles.
  ASSERT_GE(draw.streamBytes[0].size(), 4 * sizeof(UiVertex));
  auto* vertices = reinterpret_cast<const UiVertex*>(draw.streamBytes[0].data());
  EXPECT_EQ(vertices[3].position[0] - vertices[0].position[0], 1.0f);
  for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(vertices[v].color, 0xFF0080FFu) << v;
  ASSERT_GE(draw.indexBytes.size(), 12u);
  auto* indices = reinterpret_cast<const uint16_t*>(draw.indexBytes.data());
  EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
  queue[0].cleanup(&queue, 0);
  queue.Destroy();
  camera->ClearTemporaryRenderers(0);
}

// A root destroyed after its camera draw was listed and before the camera draws: the list's render
// node draws nothing and reads nothing of the buffers the root deleted (the sanitizer build checks
// the reading).
TEST_F(UiManagerDrawingTest, ARootDestroyedBetweenItsBuildAndTheDrawIsDrawnByNothing) {
  Camera* camera = NewCamera();
  ASSERT_NE(camera, nullptr);
  UiRoot* root = DrawnRoot(kUiRenderModeCamera);
  root->SetCamera(camera->GetObjectId());
  root->GetBatchOutput().WaitForBuild();
  InstallUiCameraRenderables();
  UiManager::AddRenderablesForCameraList(1);
  TemporaryRendererList* list = camera->temporaryRenderers;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->renderers.size, 1u);
  auto* drawn = dynamic_cast<DrawEntryRenderable*>(list->renderers[0]);
  ASSERT_NE(drawn, nullptr);
  RenderNodeQueue queue;
  queue.Construct(kMemoryTagFrame);
  ASSERT_TRUE(queue.Resize(2));
  std::memset(static_cast<void*>(queue.Nodes()), 0, 2 * sizeof(RenderNode));
  LinearBlockWriter writer;
  writer.Construct(&queue.arena);
  ASSERT_EQ(drawn->FillRenderNode(queue.Nodes(), {drawn, 1.0f, 0, &writer}), 0);

  Entity* owner = root->GetOwner();
  entities.erase(std::remove(entities.begin(), entities.end(), owner), entities.end());
  DestroyEntityHierarchy(owner);
  device->calls.clear();
  const uint32_t pass = 0;
  queue[0].draw(queue.Nodes(), 0, &pass, 0);
  EXPECT_TRUE(device->Only(kRenderDeviceOperationDrawBuffers).empty());
  queue[0].cleanup(&queue, 0);
  queue.Destroy();
  camera->ClearTemporaryRenderers(0);
}

// What the managed pre-render call saw of the root when it ran.
UiRoot* gObservedRoot = nullptr;
std::vector<int32_t> gBatchesSeenByPreRender;
void RecordPreRender() { gBatchesSeenByPreRender.push_back(gObservedRoot->GetBatchOutput().batchCount); }

TEST_F(UiManagerDrawingTest, TheManagedPreRenderCallRunsBeforeTheRootsBuildTheirBatches) {
  gObservedRoot = NewRoot();
  gBatchesSeenByPreRender.clear();
  UiGeometryRenderer* element = NewElement(gObservedRoot);
  element->SetMesh(quad);
  element->SetMaterialCount(1);
  element->SetMaterial(material, 0);
  SetUiManagedPreRenderCall(&RecordPreRender);
  UiManager::UpdateRoots();
  SetUiManagedPreRenderCall(nullptr);
  gObservedRoot->GetBatchOutput().WaitForBuild();
  // Called once, while the root had no batches; the frame update then built them.
  EXPECT_EQ(gBatchesSeenByPreRender, std::vector<int32_t>{0});
  EXPECT_EQ(gObservedRoot->GetBatchOutput().batchCount, 1);
  UiManager::UpdateRoots();
  EXPECT_EQ(gBatchesSeenByPreRender.size(), 1u);
}

bool Display800x600(int32_t* width, int32_t* height) {
  *width = 800;
  *height = 600;
  return true;
}
bool NoDisplay(int32_t*, int32_t*) { return false; }

TEST_F(UiManagerDrawingTest, ACameraRootScalesToItsCameraAndSitsBeforeIt) {
  Camera* camera = NewCamera();
  ASSERT_NE(camera, nullptr);
  UiRoot* root = NewRoot();
  root->SetRenderMode(kUiRenderModeCamera);
  root->SetCamera(camera->GetObjectId());
  root->SetScaleFactor(2);
  ASSERT_EQ(root->GetRenderMode(), kUiRenderModeCamera);
  LayoutRectComponent* rect = RectOf(root);

  // A pixel rect of height 0 keeps one unit per pixel: the scale is the scale factor alone.
  SetDisplaySizeSource(&NoDisplay);
  ASSERT_EQ(camera->ComputePixelRect().height, 0.0f);
  root->DriveRectTransform(false);
  EXPECT_EQ(rect->GetLocalScale().x, 2.0f);

  // 600 pixels high: the view's height at the plane distance over 600, times the scale factor.
  SetDisplaySizeSource(&Display800x600);
  ASSERT_EQ(camera->ComputePixelRect().height, 600.0f);
  root->DriveRectTransform(true);
  const float fov = camera->GetFieldOfView() * 3.14159265f / 180.0f;
  const float unitsPerPixel = 2.0f * root->GetPlaneDistance() * std::tan(fov / 2) / 600.0f;
  EXPECT_NEAR(rect->GetLocalScale().x, unitsPerPixel * 2.0f, 1e-5f);
  EXPECT_EQ(rect->GetSizeOffset().x, 400.0f);
  EXPECT_EQ(rect->GetSizeOffset().y, 300.0f);
  // Placed at the plane distance along the camera's forward axis.
  const Float3 position = rect->GetWorldPosition();
  EXPECT_NEAR(position.z, root->GetPlaneDistance(), 1e-4f);
  EXPECT_EQ(root->GetPixelRect().height, 600.0f);
  // A camera below the root is not followed: the root would chase itself.
  auto* cameraTransform = static_cast<TransformComponent*>(GetEntityTransform(camera->GetOwner()));
  ASSERT_TRUE(cameraTransform->SetParent(rect, 0));
  TransformChangeFlags flags = 0;
  EXPECT_FALSE(root->PlaceBeforeCamera(flags));
  EXPECT_EQ(flags, 0u);
  SetDisplaySizeSource(nullptr);
}

TEST(UiSortKeyTest, TheKeyIsComputedWithoutOverflow) {
  EXPECT_EQ(ComputeUiSortKey(0, 0), 0x80008000u);
  EXPECT_EQ(ComputeUiSortKey(1, -1), 0x80018000u - 1u);
  EXPECT_EQ(ComputeUiSortKey(-32768, -32768), 0x00000000u);
  EXPECT_EQ(ComputeUiSortKey(32767, 32767), 0xFFFFFFFFu);
}

}  // namespace
