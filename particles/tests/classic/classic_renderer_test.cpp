// The classic renderer: its tile table, setters and caps, the stored form's clamps and its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "particles/classic/classic_quad_builder.h"
#include "particles/classic/classic_particle_renderer.h"
#include "particles/tests/classic/classic_test_fixture.h"
#include "graphics/device/view/device_view.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/renderer.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

// Gives a fixed 4/3 aspect, so the view width expected in the perspective test can be worked out
// by hand.
bool Display800x600(int32_t* width, int32_t* height) {
  *width = 800;
  *height = 600;
  return true;
}

// Both classes are defined before the base set-up and undefined after the base tear-down, so they
// outlive whatever the base fixture destroys there. The camera registry and the display size
// source exist only between those steps, and TearDown undoes everything in reverse order.
class ClassicRendererTest : public ClassicTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineRendererClass());
    DefineCameraClass();
    ClassicTest::SetUp();
    CreateCameraRegistry();
    SetDisplaySizeSource(&Display800x600);
  }
  void TearDown() override {
    SetDisplaySizeSource(nullptr);
    DestroyCameraRegistry();
    ClassicTest::TearDown();
    UndefineCameraClass();
    UndefineRendererClass();
  }
  // Puts a volume emitter and the renderer on one entity; tests that also emit, move or deactivate
  // take the entity through the out parameter.
  ClassicParticleRenderer* NewRenderer(Entity** entity = nullptr) {
    Entity* e = NewEntity("ClassicVolumeEmitter", "ClassicParticleRenderer");
    if (entity != nullptr) *entity = e;
    return Get<ClassicParticleRenderer>(e);
  }
};

TEST_F(ClassicRendererTest, TileTableOfTheGrid) {
  ClassicParticleRenderer* r = NewRenderer();
  ASSERT_NE(r, nullptr);
  // A single tile builds no table: quads use the whole texture.
  EXPECT_EQ(r->GetTileCount(), 0);
  EXPECT_EQ(r->GetTileRects(), nullptr);
  r->SetTileColumns(4);
  r->SetTileRows(2);
  ASSERT_EQ(r->GetTileCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(r->GetTileRects()[i].width, 0.25f);
    EXPECT_FLOAT_EQ(r->GetTileRects()[i].height, 0.5f);
  }
  // Tiles are numbered from the top row while the texture's y grows upwards: tile 0 starts at y =
  // 1 - 1/2 = 0.5. Tile 5 is row 5 / 4 = 1, column 5 % 4 = 1, hence x = 0.25 and y = 0.
  EXPECT_FLOAT_EQ(r->GetTileRects()[0].x, 0.0f);
  EXPECT_FLOAT_EQ(r->GetTileRects()[0].y, 0.5f);
  EXPECT_FLOAT_EQ(r->GetTileRects()[5].x, 0.25f);
  EXPECT_FLOAT_EQ(r->GetTileRects()[5].y, 0.0f);
  // Zero and negative columns become one, and the setter rebuilds the table: 1 x 2 leaves the two
  // tiles counted below.
  for (int value : {0, -3}) {
    r->SetTileColumns(value);
    EXPECT_EQ(r->tileColumns, 1) << value;
  }
  EXPECT_EQ(r->GetTileCount(), 2);
  r->SetTileCycles(-1.0f);
  EXPECT_EQ(r->tileCycles, 0.0f);
}

TEST_F(ClassicRendererTest, AHugeGridIsCappedAndTheFrameCountFitsIn32Bits) {
  ClassicParticleRenderer* r = NewRenderer();
  ASSERT_NE(r, nullptr);
  r->SetTileColumns(65536);
  r->SetTileRows(4096);  // 2^28 tiles: 4 GiB of rectangles, wrapping to 0 in 32-bit sizes
  ASSERT_EQ(r->GetTileCount(), kClassicMaxTiles);
  // The last capped tile is written and readable (a sanitizer build checks the bounds).
  EXPECT_FLOAT_EQ(r->GetTileRects()[kClassicMaxTiles - 1].width, 1.0f / 65536.0f);
  // A cycle count this large has to be limited before the frame total becomes an integer; an
  // overflow could show as zero or a negative number.
  r->SetTileCycles(1.0e30f);
  EXPECT_GT(r->GetFrameTotal(), 0);
  // The quads of that table stay within it whatever a particle's age.
  std::vector<ClassicParticle> particles(3);
  // Lives left of 0, 0.5 and 1 out of 1 cover the end, middle and start of the animation, where a
  // frame index could leave the table.
  for (size_t i = 0; i < particles.size(); ++i) {
    particles[i].size = 1.0f;
    particles[i].lifeTotal = 1.0f;
    particles[i].lifeLeft = 0.5f * static_cast<float>(i);
  }
  ClassicQuadBatch batch{};
  batch.particleToWorld.SetIdentity();
  batch.worldToCamera.SetIdentity();
  batch.cameraRotation = Quat{0, 0, 0, 1};
  batch.sizeBias = 1.0e9f;
  batch.worldSimulation = 1;
  batch.particleCount = 3;
  batch.frameTotal = r->GetFrameTotal();
  batch.tileCount = r->GetTileCount();
  std::vector<ClassicQuadVertex> out(12);
  EXPECT_TRUE(BuildClassicQuads(out.data(), batch, particles.data(), r->GetTileRects(), false));
}

TEST_F(ClassicRendererTest, TheStoredFormClampsWhatItReads) {
  ClassicParticleRenderer* r = NewRenderer();
  ASSERT_NE(r, nullptr);
  // Direct assignment goes past the setters, so the out-of-range values are still in the fields
  // when the object is written.
  r->renderMode = 3;
  r->stretchSpeed = 0.25f;
  r->tileColumns = -5;
  r->tileRows = 0;
  r->tileCycles = 1.0e30f;
  r->maxScreenSize = -1.0f;
  DynamicArray<uint8_t> written = WriteBinaryStoredForm(r);
  auto* copy = static_cast<ClassicParticleRenderer*>(static_cast<Component*>(
      CreateObjectOfType(&ClassicParticleRenderer::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  ASSERT_NE(copy, nullptr);
  {
    MemoryBlockSource source(written);
    BinaryReader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(written.size));
    copy->ReadBinary(reader);
    EXPECT_FALSE(reader.reader.HasFailed());
    reader.reader.Detach();
  }
  EXPECT_EQ(copy->renderMode, 3);
  EXPECT_EQ(copy->stretchSpeed, 0.25f);
  EXPECT_EQ(copy->tileColumns, 1);
  EXPECT_EQ(copy->tileRows, 1);
  EXPECT_EQ(copy->tileCycles, kClassicMaxTileCycles);
  EXPECT_EQ(copy->maxScreenSize, 0.0f);
  DestroyObjectNow(copy);
  written.FreeStorage();
  // The same limits hold for a live object whose fields were set directly: -5 columns become 1 and
  // a screen share of -1 becomes 0.
  r->CheckConsistency();
  EXPECT_EQ(r->tileColumns, 1);
  EXPECT_EQ(r->maxScreenSize, 0.0f);
}

TEST_F(ClassicRendererTest, WithoutParticlesThereIsNoNodeAndTheBoundsAreEmpty) {
  ClassicParticleRenderer* r = NewRenderer();
  ASSERT_NE(r, nullptr);
  RenderNodeFillArguments arguments{r, 1.0f, 0, nullptr};
  // Queue and writer are both null here, so the renderer must find that it has no particles before
  // it touches either; -1 means no node.
  EXPECT_EQ(r->FillRenderNode(nullptr, arguments), -1);
  r->MarkBoundsDirty();
  r->UpdateTransformAndBounds();
  EXPECT_EQ(r->block.worldBounds.extent.x, 0.0f);
  EXPECT_EQ(r->block.worldBounds.center.y, 0.0f);
  EXPECT_EQ(r->block.localBounds.extent.z, 0.0f);
}

// The screen-size limit as the render node takes it from a real perspective camera: a particle far
// larger than the view at depth 10 is drawn maxScreenSize of the view's width there.
TEST_F(ClassicRendererTest, APerspectiveCameraLimitsAParticleToItsShareOfTheViewWidth) {
  Entity* viewer = NewEntity("Camera");
  auto* camera = Get<Camera>(viewer);
  ASSERT_NE(camera, nullptr);
  camera->SetFieldOfView(60.0f);
  camera->SetFarClip(100.0f);
  // The renderer is handed no camera: the size limit comes from the registry's current one, which
  // has to be set before the node is filled.
  GetCameraRegistry()->SetCurrentCamera(camera);
  Entity* entity = nullptr;
  ClassicParticleRenderer* r = NewRenderer(&entity);
  ASSERT_NE(r, nullptr);
  auto* emitter = Get<ClassicVolumeEmitter>(entity);
  // No simulation step runs in this test, so the frame state is set by hand to make the emitted
  // position a world position.
  emitter->frameState.worldSimulation = 1;
  // The camera at the origin looks along +z.
  emitter->EmitOne(Float3{0, 0, 10}, Float3{}, 50.0f, 5.0f, Rgba8Color{}, 0.0f, 0.0f);
  // Half of the view's width at depth 10 is 0.5 · 15.4 = 7.7, far below the particle's size of 50,
  // so the limit decides.
  r->maxScreenSize = 0.5f;

  RenderNodeQueue queue;
  queue.Construct(kMemoryTagFrame);
  ASSERT_TRUE(queue.Resize(1));
  // Zeroed so that a customData the fill failed to set would read as null in the check below.
  std::memset(static_cast<void*>(queue.Nodes()), 0, sizeof(RenderNode));
  LinearBlockWriter writer;
  writer.Construct(&queue.arena);
  ASSERT_EQ(r->FillRenderNode(queue.Nodes(), {r, 1.0f, 0, &writer}), 0);
  const auto* batch = static_cast<const ClassicQuadBatch*>(queue[0].customData);
  ASSERT_NE(batch, nullptr);
  std::vector<ClassicQuadVertex> v(4);
  ASSERT_TRUE(BuildClassicQuads(v.data(), *batch, batch->particleCopy, nullptr, false));
  // 60 degrees high over an 800 x 600 view: 2 · 10 · tan 30° · 4/3 wide at depth 10.
  const float viewWidth = 2.0f * 10.0f * std::tan(0.5235988f) * (800.0f / 600.0f);
  // Corners 0 and 1 span the quad's width, 3 and 0 its height. The billboard is square, so its
  // height too is limited by the view's width.
  const Float3 across = v[1].position - v[0].position;
  EXPECT_NEAR(across.Magnitude(), 0.5f * viewWidth, 1e-3f);
  EXPECT_NEAR((v[0].position - v[3].position).Magnitude(), 0.5f * viewWidth, 1e-3f);
  // An inactive owner keeps its particle but makes no node until it is active again.
  queue.Clear();
  ASSERT_TRUE(queue.Resize(1));
  entity->SetActive(false);
  EXPECT_EQ(emitter->GetParticleCount(), 1);
  EXPECT_EQ(r->FillRenderNode(queue.Nodes(), {r, 1.0f, 0, &writer}), -1);
  entity->SetActive(true);
  EXPECT_EQ(r->FillRenderNode(queue.Nodes(), {r, 1.0f, 0, &writer}), 0);
  GetCameraRegistry()->SetCurrentCamera(nullptr);
  queue.Clear();
  queue.Destroy();
}

TEST_F(ClassicRendererTest, MovingAWorldSimulatedEmitterLeavesTheEmittedParticlesBounds) {
  Entity* entity = nullptr;
  ClassicParticleRenderer* r = NewRenderer(&entity);
  ASSERT_NE(r, nullptr);
  auto* emitter = Get<ClassicVolumeEmitter>(entity);
  emitter->worldSimulation = 1;
  emitter->EmitOne(Float3{1, 0, 0}, Float3{}, 1.0f, 5.0f, Rgba8Color{}, 0.0f, 0.0f);
  emitter->EmitOne(Float3{3, 2, 0}, Float3{}, 1.0f, 5.0f, Rgba8Color{}, 0.0f, 0.0f);
  emitter->frameState.worldSimulation = 1;
  emitter->frameState.largestGrownSize = 1.0f;
  r->MarkDirty();
  r->UpdateTransformAndBounds();
  // A copy, since the next update overwrites the renderer's bounds. Particles at x = 1 and 3 give
  // centre 2 and half-width 1, plus the pad.
  const AABB before = r->block.worldBounds;
  EXPECT_FLOAT_EQ(before.center.x, 2.0f);
  EXPECT_FLOAT_EQ(before.extent.x, 1.0f + kClassicBoundsPad);
  EXPECT_FLOAT_EQ(before.extent.y, 1.0f + kClassicBoundsPad);
  static_cast<TransformComponent*>(GetEntityTransform(entity))->SetWorldPosition(Float3{10, 0, 0});
  r->MarkDirty();
  r->UpdateTransformAndBounds();
  EXPECT_FLOAT_EQ(r->block.worldBounds.center.x, before.center.x);
  EXPECT_FLOAT_EQ(r->block.worldBounds.extent.x, before.extent.x);
  // The world box stays, so the local centre moves against the emitter: 2 - 10 = -8.
  EXPECT_FLOAT_EQ(r->block.localBounds.center.x, before.center.x - 10.0f);
}

}  // namespace
