// The GI debug view: the preview's rectangles, the drawing calls on a recording device (a missing
// built-in shader, the quads and the wire box, the device state left as found), the selection over
// the scene description's candidates and the preview texture that follows the view kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/integration/debug/gi_debug_drawing.h"
#include "gi/integration/debug/gi_debug_view.h"
#include "gi/integration/debug/gi_debug_view_operations.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "gi/tests/runtime/gi_test_support.h"
#include "foundation/math/gradient.h"
#include "objects/interfaces/global_slots.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/tests/pipeline/immediate/texture_drawing_test_support.h"

namespace {

// Follows the debug view from its rectangle arithmetic up to the operations that act on the one
// global view. The drawing tests run on a recording device and then read back its calls, viewports
// and state; they add the debug shaders themselves, because no material can be made before its
// shader is registered. The view tests put a recording manager and a scene table on top, so that
// one selected record leads to a system key, a derived texture key and finally a drawn texture.
// The last test needs the global holder to be empty when it starts and empties it again.
const char* const kDebugShaders[3] = {kGiPreviewShaderName, kGiWireShaderName, kGiUvOverlayShaderName};

TEST(GiPreviewRects, ZoomScalesTheFreeScreenByTheTexturesAspect) {
  const RectInt screen{0, 0, 800, 600};
  // Zoom 0 or below: the texture's own size, inside the margin and the border.
  for (float zoom : {0.0f, -1.0f}) {
    const GiPreviewRects rects = ComputePreviewRects(screen, zoom, 256, 128);
    EXPECT_EQ(rects.inner, (RectInt{5, 5, 256, 128})) << zoom;
    EXPECT_EQ(rects.outer, (RectInt{4, 4, 258, 130})) << zoom;
  }
  // The aspect is height over width, 128 / 256, so a height is divided by it to get a width.
  const float zoom = 0.25f, aspect = 0.5f;
  // 590 and 790 are the screen's 600 and 800 less 5 on either side. Leaving the rounding offset
  // aside, h1 is int(147.5) = 147 and h2 is int(197 * 0.5) = 98, so the width is the tighter limit
  // and the preview becomes 196 by 98. The truncation after each step has to match the code under
  // test, or the result can be a pixel off.
  const auto h1 = int32_t((590.0f + kGiPreviewRoundOffset) * zoom);
  const auto h2 = int32_t(float(int32_t((790.0f + kGiPreviewRoundOffset) * zoom)) * aspect);
  const int32_t h = std::min(h1, h2), w = int32_t(float(h) / aspect);
  const GiPreviewRects rects = ComputePreviewRects(screen, zoom, 256, 128);
  EXPECT_EQ(rects.inner, (RectInt{5, 5, w, h}));
  EXPECT_EQ(rects.outer, (RectInt{4, 4, w + 2, h + 2}));
  // A screen rectangle off the origin moves the preview along x only.
  EXPECT_EQ(ComputePreviewRects(RectInt{100, 50, 800, 600}, zoom, 256, 128).inner.x, 105);
  EXPECT_EQ(ComputePreviewRects(RectInt{100, 50, 800, 600}, zoom, 256, 128).inner.y, 5);
}

// Adds the debug materials to the texture drawing fixture. The materials are reached through
// global getters, so the fixture has to make sure that none is carried over from one test to the
// next.
class GiDebugDrawingTest : public TextureDrawingTest {
 protected:
  void SetUp() override {
    TextureDrawingTest::SetUp();
    // Forgetting on the way in makes each test look its shaders up afresh, whatever ran before it.
    ForgetGiDebugMaterials();
    registry_ = static_cast<BuiltinResourceRegistry*>(GetGlobalSlot(kBuiltinResourceRegistrySlot));
  }
  void TearDown() override {
    // The materials are handed to the base fixture's list before they are forgotten; afterwards
    // the getters would no longer return these same objects.
    for (Material* material : {GetGiPreviewMaterialIfMade(0), GetGiPreviewMaterialIfMade(1),
                               GetGiPreviewMaterialIfMade(2)}) {
      if (material != nullptr) objects_.push_back(material);
    }
    ForgetGiDebugMaterials();
    TextureDrawingTest::TearDown();
  }
  // The material of the slot when its shader was registered (looking it up makes it).
  Material* GetGiPreviewMaterialIfMade(int slot) {
    // The getter looks its shader up, so it is not called for a slot whose shader this test never
    // added.
    if (!registered_[slot]) return nullptr;
    return slot == 0 ? GetGiPreviewMaterial() : slot == 1 ? GetGiWireMaterial() : GetGiUvOverlayMaterial();
  }
  // May be called repeatedly: slots already registered are skipped. The three shaders share the
  // same data and differ only in name, which is what the lookup goes by. A failed ASSERT leaves
  // just this helper, not the calling test.
  void RegisterDebugShaders() {
    for (int i = 0; i < 3; ++i) {
      if (registered_[i]) continue;
      Shader* shader = MakeShader(TextureShaderData(), kDebugShaders[i]);
      ASSERT_TRUE(registry_->Add(kDebugShaders[i], shader->GetObjectId()));
      registered_[i] = true;
    }
  }
  size_t Calls(int32_t operation) const { return device.Count(operation); }

  struct DeviceState {
    RectInt viewport;
    Matrix44 world, view, projection;
    bool wireframe;
  };
  // The device returns its matrices by pointer, so they are copied here; a snapshot therefore
  // keeps its values when the device changes later.
  DeviceState Snapshot() {
    DeviceState state{};
    device.GetViewport(&state.viewport);
    state.world = *device.GetWorldMatrix();
    state.view = *device.GetViewMatrix();
    state.projection = *device.GetProjectionMatrix();
    state.wireframe = device.GetWireframe();
    return state;
  }
  // Matrices are compared byte by byte, so a matrix recomputed with a tiny rounding difference
  // counts as changed. The text in what tells which drawing call broke the state.
  static void ExpectSameState(const DeviceState& a, const DeviceState& b, const char* what) {
    EXPECT_EQ(a.viewport, b.viewport) << what;
    EXPECT_EQ(std::memcmp(&a.world, &b.world, sizeof a.world), 0) << what;
    EXPECT_EQ(std::memcmp(&a.view, &b.view, sizeof a.view), 0) << what;
    EXPECT_EQ(std::memcmp(&a.projection, &b.projection, sizeof a.projection), 0) << what;
    EXPECT_EQ(a.wireframe, b.wireframe) << what;
  }
  // Distinct values in every piece of state the drawing touches.
  void SetOddState() {
    device.SetViewport(RectInt{7, 9, 300, 200});
    Matrix44 m;
    m.SetIdentity();
    m.m[12] = 3.0f;
    device.SetWorldMatrix(m);
    // The same matrix is carried on: the world has only the x translation and the view has x and
    // y, so exchanging the two on restore would be noticed.
    m.m[13] = -2.0f;
    device.SetViewMatrix(m);
    m.SetOrtho(-4.0f, 4.0f, -3.0f, 3.0f, 0.5f, 50.0f);
    device.SetProjectionMatrix(m);
  }

  // Borrowed from the global slot and read after the base SetUp; the fixture never deletes it.
  BuiltinResourceRegistry* registry_ = nullptr;
  // Indexed like kDebugShaders; records which shaders this test has added.
  bool registered_[3] = {false, false, false};
};

// A failed lookup must not be remembered: the same call that draws nothing at first succeeds once
// the shaders are registered, without any reset in between.
TEST_F(GiDebugDrawingTest, AMissingShaderDrawsNothingAndIsLookedForAgain) {
  Texture2D* texture = NewTexture(32, 16);
  const size_t errors = ErrorReports();
  EXPECT_FALSE(DrawTexturePreview(device, *texture, 1.0f, kGiBoxColour, 3));
  DrawGiDebugView(texture, 1, texture, 3, 1.0f);
  EXPECT_EQ(Calls(kRenderDeviceOperationImmediateBegin), 0u);
  EXPECT_EQ(Calls(kRenderDeviceOperationDrawBuffers), 0u);
  EXPECT_GT(ErrorReports(), errors);
  // The shaders arrive: the next call finds them.
  RegisterDebugShaders();
  EXPECT_TRUE(DrawTexturePreview(device, *texture, 1.0f, kGiBoxColour, 3));
  // The count was 0 before, so both quads come from the one successful call.
  EXPECT_EQ(Calls(kRenderDeviceOperationImmediateBegin), 2u);  // the border, then the texture
}

TEST_F(GiDebugDrawingTest, ThePreviewIsTwoUnitQuadsInTheOuterThenTheInnerRectangle) {
  RegisterDebugShaders();
  Texture2D* texture = NewTexture(32, 16);
  // Drops what the setup recorded, so the counts below belong to the preview alone.
  device.calls.clear();
  device.viewports.clear();
  ASSERT_TRUE(DrawTexturePreview(device, *texture, 0.0f, kGiBoxColour, 3));
  ASSERT_EQ(device.viewports.size(), 2u);
  // At zoom 0 the texture keeps its 32 by 16 size, and the outer rectangle adds one pixel on each
  // side: 32 + 2 = 34 and 16 + 2 = 18.
  EXPECT_EQ(device.viewports[0], (RectInt{4, 4, 34, 18}));
  EXPECT_EQ(device.viewports[1], (RectInt{5, 5, 32, 16}));
  // Each quad: begun as quads, four corners with texture coordinates equal to them, in order.
  const std::vector<RecordedCall> begins = device.Only(kRenderDeviceOperationImmediateBegin);
  ASSERT_EQ(begins.size(), 2u);
  for (const RecordedCall& begin : begins) EXPECT_EQ(begin.numbers[0], double(kTopologyQuads));
  const std::vector<RecordedCall> coords = device.Only(kRenderDeviceOperationImmediateTexCoord);
  const std::vector<RecordedCall> vertices = device.Only(kRenderDeviceOperationImmediateVertex);
  ASSERT_EQ(coords.size(), 8u);
  ASSERT_EQ(vertices.size(), 8u);
  const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Calls 0 to 3 are the border's quad and 4 to 7 the texture's. Both use the same unit corners,
  // so it is the viewport alone that gives them different sizes.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(coords[i].numbers, (std::vector<double>{corners[i % 4][0], corners[i % 4][1], 0.0})) << i;
    EXPECT_EQ(vertices[i].numbers, (std::vector<double>{corners[i % 4][0], corners[i % 4][1], 0.0})) << i;
  }
}

TEST_F(GiDebugDrawingTest, TheWireBoxIsTwelveEnlargedEdgesInSixBatches) {
  RegisterDebugShaders();
  // Centre, then extent. The extents differ per axis, so an exchanged axis gives a coordinate that
  // matches neither bound.
  const AABB box{{1, 2, 3}, {2, 4, 8}};
  device.calls.clear();
  DrawWireBox(device, box);
  const std::vector<RecordedCall> begins = device.Only(kRenderDeviceOperationImmediateBegin);
  ASSERT_EQ(begins.size(), 6u);
  for (const RecordedCall& begin : begins) EXPECT_EQ(begin.numbers[0], double(kTopologyLines));
  EXPECT_EQ(Calls(kRenderDeviceOperationImmediateEnd), 6u);
  const std::vector<RecordedCall> vertices = device.Only(kRenderDeviceOperationImmediateVertex);
  // Twelve edges with two ends each; a line list shares no vertices between edges.
  ASSERT_EQ(vertices.size(), 24u);
  // The margin grows with the extent: on y the plain box runs from 2 - 4 = -2 to 2 + 4 = 6, and
  // each side then moves out by 4 * kGiBoxMargin.
  const float lo[3] = {1 - 2 - 2 * kGiBoxMargin, 2 - 4 - 4 * kGiBoxMargin, 3 - 8 - 8 * kGiBoxMargin};
  const float hi[3] = {1 + 2 + 2 * kGiBoxMargin, 2 + 4 + 4 * kGiBoxMargin, 3 + 8 + 8 * kGiBoxMargin};
  for (size_t i = 0; i < vertices.size(); ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      // The recorder keeps doubles; casting back to float allows the exact comparison with the
      // bounds.
      const float v = float(vertices[i].numbers[size_t(axis)]);
      EXPECT_TRUE(v == lo[axis] || v == hi[axis]) << i << " " << axis << " " << v;
    }
    // The first four edges lie on the face at minimum y, the next four at maximum y.
    if (i < 16) {
      EXPECT_EQ(float(vertices[i].numbers[1]), i < 8 ? lo[1] : hi[1]) << i;
    }
  }
  // Each vertical edge joins the two faces at one corner.
  for (size_t i = 16; i < 24; i += 2) {
    EXPECT_EQ(vertices[i].numbers[0], vertices[i + 1].numbers[0]);
    EXPECT_EQ(vertices[i].numbers[2], vertices[i + 1].numbers[2]);
    EXPECT_NE(vertices[i].numbers[1], vertices[i + 1].numbers[1]);
  }
}

TEST_F(GiDebugDrawingTest, EveryDrawingCallLeavesTheDeviceStateAsFound) {
  RegisterDebugShaders();
  Texture2D* texture = NewTexture(32, 16);
  SetOddState();
  const DeviceState before = Snapshot();
  DrawGiDebugView(texture, 1, texture, 3, 1.0f);
  ExpectSameState(before, Snapshot(), "preview zoomed");
  // The second call takes the other paths: no zoom, no overlay texture and another kind.
  DrawGiDebugView(texture, 0, nullptr, 2, 0.0f);
  ExpectSameState(before, Snapshot(), "preview at size");
  DrawObjectBoundsBox(AABB{{0, 0, 0}, {1, 1, 1}});
  ExpectSameState(before, Snapshot(), "box");
  DrawGiDebugViewForObject(texture, texture, 3, 1.0f);
  ExpectSameState(before, Snapshot(), "object");
  {
    // The scope restores the state when it is destroyed, so the snapshot has to be taken after the
    // closing brace.
    ViewportMatrixScope scope(device);
    device.SetViewport(RectInt{0, 0, 1, 1});
    Matrix44 identity;
    identity.SetIdentity();
    device.SetProjectionMatrix(identity);
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);
  }
  ExpectSameState(before, Snapshot(), "scope");
  // Guards against an empty success: if nothing had been drawn, the state would trivially be
  // unchanged.
  EXPECT_GT(Calls(kRenderDeviceOperationImmediateBegin), 0u);
}

TEST_F(GiDebugDrawingTest, OverlayKindMinusOneHasNoPassAndTheKindsSetTheirValues) {
  RegisterDebugShaders();
  // Four different values, so a reordered component shows up in the comparison below.
  const float scaleOffset[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
  EXPECT_EQ(SetupUvOverlayPass(kGiOverlayColour, scaleOffset, -1), nullptr);
  ASSERT_NE(SetupUvOverlayPass(kGiOverlayColour, scaleOffset, 0), nullptr);
  const int32_t storedUv = ShaderPropertyName::IdFromString(kGiOverlayStoredUvName);
  EXPECT_EQ(GetGiUvOverlayMaterial()->GetFloat(storedUv), 1.0f);
  ASSERT_NE(SetupUvOverlayPass(kGiOverlayColour, scaleOffset, 1), nullptr);
  EXPECT_EQ(GetGiUvOverlayMaterial()->GetFloat(storedUv), 0.0f);
  // Both lightmap slots receive the same scale and offset, whichever overlay kind was set up last.
  for (int32_t slot : {kBuiltinLightmapScaleOffset, kBuiltinRealtimeLightmapScaleOffset}) {
    EXPECT_EQ(std::memcmp(device.builtins.vectors[slot], scaleOffset, sizeof scaleOffset), 0) << slot;
  }
  // Preview kinds: the decode flag for 5 and 6, the range value by kind, gamma for 2 and 3 in a
  // gamma-space project.
  struct Case {
    int32_t kind;
    float decode, range, gamma;
  };
  // The expected gamma value depends on the project's setting, so the table holds in either colour
  // space.
  const bool gammaSpace = GetColorSpaceSetting() == 0;
  // Kinds 5 and 6 share the decode flag but not the range, and 3 and 5 share the range but not the
  // flag, so neither value can be derived from the other.
  const Case cases[] = {{2, 0, kGiPreviewRangeB, gammaSpace ? 1.0f : 0.0f},
                        {3, 0, kGiPreviewRangeA, gammaSpace ? 1.0f : 0.0f},
                        {5, 1, kGiPreviewRangeA, 0},
                        {6, 1, kGiInputOrthoNear, 0},
                        {0, 0, kGiInputOrthoNear, 0}};
  Texture2D* texture = NewTexture(8, 8);
  for (const Case& c : cases) {
    // All cases write to the same material, so each setup must write every value. Kind 0 follows
    // kind 6, for instance, and would still show decode 1 if the flag were only ever switched on.
    ASSERT_NE(SetupPreviewPassForKind(texture, c.kind, scaleOffset), nullptr);
    Material* preview = GetGiPreviewMaterial();
    EXPECT_EQ(preview->GetFloat(ShaderPropertyName::IdFromString(kGiPreviewDecodeName)), c.decode) << c.kind;
    EXPECT_EQ(preview->GetVector(ShaderPropertyName::IdFromString(kGiPreviewRangeName)).x, c.range) << c.kind;
    EXPECT_EQ(preview->GetVector(ShaderPropertyName::IdFromString(kGiPreviewRangeName)).y, 1.0f) << c.kind;
    EXPECT_EQ(preview->GetFloat(ShaderPropertyName::IdFromString(kGiPreviewGammaName)), c.gamma) << c.kind;
  }
}

// The view over a scene description whose renderer records name textures (any object resolves)
// and a manager over the recording runtime.
class GiDebugViewTest : public GiDebugDrawingTest, public GiRecordingFixture {
 protected:
  void SetUp() override {
    GiDebugDrawingTest::SetUp();
    manager = NewRecordingManager();
    // The view reads the fixture's own table through this pointer; the table stays a member of the
    // fixture.
    view.sceneOverride = &table;
  }
  void TearDown() override {
    // The view lets go of its texture first, while the manager and the device fixture still exist.
    view.Reset();
    delete manager;
    GiDebugDrawingTest::TearDown();
  }
  // count records, record i of system keys[i] (a key of 11 + the value).
  void Describe(const std::vector<int>& keys) {
    for (int key : keys) {
      LightingSystem system{};
      // The primary hash stands for the system key and the secondary one for the data key: value 0
      // gives keys 11 and 1, the pair that the texture test registers with the manager.
      system.hash = GiHashOfKey(GiTestKey(11 + key));
      system.secondaryHash = GiHashOfKey(GiTestKey(1 + key));
      // Taken before the entry is added, so it is the index the new entry is about to get. The
      // system index below is read after its push and therefore needs the - 1.
      system.firstEntry = int32_t(table.entries.size);
      system.entryCount = 1;
      table.systems.PushBack(system);
      LightingEntry entry{};
      entry.objectId = NewTexture(4, 4)->GetObjectId();
      entry.scaleOffset[0] = entry.scaleOffset[1] = 1.0f;
      entry.systemIndex = int32_t(table.systems.size) - 1;
      table.entries.PushBack(entry);
    }
    // The index is rebuilt once, after the last entry, since it has to cover all of them.
    table.RebuildEntryIndex();
    world.scene.description = &table;
  }
  GlobalObjectId Record(size_t i) const { return table.entries[i].objectId; }

  // Made in SetUp and deleted in TearDown.
  GiEngineManager* manager = nullptr;
  LightingDataTable table;
  GiDebugView view;
};

// Starting from 0, a step of -1 lands on 4, and from 1 a step of -6 gives -5, which wraps to 0.
// The remainder in C++ keeps the sign, so a negative sum needs its own correction.
TEST_F(GiDebugViewTest, SelectionWrapsBothWays) {
  Describe({0, 1, 2, 3, 4});
  view.SelectRelative(-1);
  EXPECT_EQ(view.selection, 4);
  EXPECT_EQ(view.targetId, Record(4));
  EXPECT_EQ(view.systemKey, GiTestKey(15));
  view.SelectRelative(7);  // 4 + 7 mod 5
  EXPECT_EQ(view.selection, 1);
  view.SelectRelative(-6);
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.targetId, Record(0));
}

// -1 has to wrap to 2. Taken as an unsigned 32-bit number it would be 4294967295, which is
// divisible by 3 and would select record 0 instead.
TEST_F(GiDebugViewTest, OneBackFromTheFirstOfThreeIsTheLast) {
  Describe({0, 1, 2});
  view.SelectRelative(-1);
  EXPECT_EQ(view.selection, 2);
  EXPECT_EQ(view.targetId, Record(2));
  EXPECT_EQ(view.systemKey, GiTestKey(13));
}

// Repeated values give separate records with equal system keys, so records 0 and 1 both have key
// 11, and a step has to compare keys rather than record indices.
TEST_F(GiDebugViewTest, StepToNextSystemSkipsRecordsOfTheSameSystem) {
  Describe({0, 0, 1, 1, 2});
  // A move by 0 stays on record 0 but fills in its target and key, which the step then compares
  // against.
  view.SelectRelative(0);
  view.StepToNextSystem(1);
  EXPECT_EQ(view.selection, 2);
  EXPECT_EQ(view.systemKey, GiTestKey(12));
  view.StepToNextSystem(-1);  // back to the previous record whose system differs
  EXPECT_EQ(view.selection, 1);
  EXPECT_EQ(view.targetId, Record(1));
  view.StepToNextSystem(2);
  EXPECT_EQ(view.selection, 4);  // 2 (system 1), 3 shares it, then 4 (system 2)
  EXPECT_EQ(view.systemKey, GiTestKey(13));
}

// Every record has key 14, so the search for another key would never end without a limit of one
// circle; it returns to where it began.
TEST_F(GiDebugViewTest, StepToNextSystemStopsAfterOneCircleWhenAllShareASystem) {
  Describe({3, 3, 3});
  view.SelectRelative(1);
  view.StepToNextSystem(1);
  EXPECT_EQ(view.selection, 1);
  EXPECT_EQ(view.targetId, Record(1));
  // Several steps backwards end on the same record too.
  view.StepToNextSystem(-5);
  EXPECT_EQ(view.selection, 1);
}

// A second show must not restart the selection at 0, whereas hiding clears index, target and key
// together.
TEST_F(GiDebugViewTest, ShowingTwiceKeepsTheSelectionAndHidingDropsIt) {
  Describe({0, 1, 2});
  view.SetActive(true);
  view.SelectRelative(2);
  view.SetActive(true);
  EXPECT_EQ(view.selection, 2);
  EXPECT_EQ(view.targetId, Record(2));
  EXPECT_GT(view.nextStepTime, 0.0);
  view.SetActive(false);
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.targetId, 0);
  EXPECT_EQ(view.systemKey, GiHashKey{});
}

TEST_F(GiDebugViewTest, WithoutCandidatesShowingSelectsNothingAndNothingIsDrawn) {
  // Set just as in the texture test, which does draw, so this flag is not what keeps the view
  // empty here.
  SetGlobalModeFlag(true);
  view.SetActive(true);
  EXPECT_EQ(view.targetId, 0);
  device.calls.clear();
  view.OnCameraRendered(manager);
  EXPECT_EQ(view.texture, nullptr);
  EXPECT_EQ(Calls(kRenderDeviceOperationImmediateBegin), 0u);
}

TEST_F(GiDebugViewTest, TheTextureFollowsTheDerivedKeyOfTheViewKind) {
  RegisterDebugShaders();
  Describe({0});
  const GiHashKey dataKey = GiTestKey(1), systemKey = GiTestKey(11);
  AddGiSystemEntry(*manager, dataKey, systemKey, 8, 4);
  // The view knows only the system key; this map leads from it to the data entry that holds the
  // images.
  manager->systemKeyMap[systemKey] = dataKey;
  GiSystemData& entry = manager->dataStore.systemEntries[dataKey];
  GiClusterBlobDescription geometry;
  geometry.width = 8, geometry.height = 4;
  const GiBlob blob = WriteClusterBlob(kGiDataKindSg, geometry, false);
  // The slot belongs to the manager, which is deleted in TearDown after the local blob is gone, so
  // it gets its own copy from the GI allocator.
  void* copy = GiAllocate(uint32_t(blob.Size()), 16, __FILE__, __LINE__, "test");
  std::memcpy(copy, blob.Data(), size_t(blob.Size()));
  entry.sgObject->slots[0] = GiDataSlot{copy, 0, blob.Size(), kGiDataKindSg, 0};
  // Each image is 4 by 2 texels of 4 bytes, 32 bytes in all and half the system's 8 by 4 size per
  // axis. Albedo bytes run from 0 to 31 and emission bytes from 200 down to 169, so no byte can be
  // mistaken for the other image's.
  for (uint8_t** image : {&entry.albedoImage, &entry.emissionImage}) {
    *image = static_cast<uint8_t*>(GiAllocate(4 * 2 * 4, 16, __FILE__, __LINE__, "test"));
    for (int i = 0; i < 32; ++i) (*image)[i] = uint8_t(image == &entry.albedoImage ? i : 200 - i);
  }

  SetGlobalModeFlag(true);
  view.SetActive(true);
  view.paused = true;
  view.viewKind = 1;
  // Showing the view has already selected the first record; nothing else here does so.
  ASSERT_EQ(view.targetId, Record(0));
  view.OnCameraRendered(manager);
  Texture2D* albedo = view.texture;
  ASSERT_NE(albedo, nullptr);
  EXPECT_EQ(view.textureKey, manager->DeriveKeyForKind(systemKey, 1));
  EXPECT_GT(Calls(kRenderDeviceOperationImmediateBegin), 0u);
  // The same derived key: the texture stays.
  view.OnCameraRendered(manager);
  EXPECT_EQ(view.texture, albedo);
  // Another kind: one new texture, of the emission image.
  view.viewKind = 2;
  view.OnCameraRendered(manager);
  // The pointer is not compared with the old one, since a new texture may get a freed address; the
  // pixels show which image it holds.
  ASSERT_NE(view.texture, nullptr);
  std::vector<ColorRGBA32> pixels(8);
  ASSERT_TRUE(view.texture->GetPixelsRGBA32(0, 0, 4, 2, 0, pixels.data(), 0));
  EXPECT_EQ(std::memcmp(pixels.data(), entry.emissionImage, 32), 0);
  EXPECT_EQ(view.textureKey, manager->DeriveKeyForKind(systemKey, 2));
  // Reset drops it; the next camera render builds it again.
  view.Reset();
  EXPECT_EQ(view.texture, nullptr);
  // The render alone brings the texture back, so Reset has kept the view shown and its target
  // selected.
  view.OnCameraRendered(manager);
  EXPECT_NE(view.texture, nullptr);
}

// Without a view the setters do nothing and the getters answer false or 0. The kind 5 set at that
// point is not kept for later: the view created afterwards starts at kind 3.
TEST(GiDebugViewOperations, DoNothingWithoutAViewAndDriveTheViewOtherwise) {
  GiDebugViewHolder& holder = GetGiDebugViewHolder();
  ASSERT_FALSE(HasGiGlobalObject());
  GiDebugViewShow();
  GiDebugViewSetViewKind(5);
  EXPECT_FALSE(GiDebugViewIsShown());
  EXPECT_EQ(GiDebugViewGetViewKind(), 0);
  GiDebugViewHolder::EnsureCreated(holder);
  GiDebugView* view = GetGiGlobalObject();
  ASSERT_NE(view, nullptr);
  // A second call keeps the existing view, so pointers to it stay valid.
  GiDebugViewHolder::EnsureCreated(holder);
  EXPECT_EQ(GetGiGlobalObject(), view);
  EXPECT_EQ(view->viewKind, 3);
  EXPECT_EQ(view->interval, kGiDebugViewInterval);
  GiDebugViewShow();
  GiDebugViewPause();
  EXPECT_TRUE(GiDebugViewIsShown());
  EXPECT_TRUE(GiDebugViewIsPaused());
  GiDebugViewSetViewKind(5);
  EXPECT_EQ(GiDebugViewGetViewKind(), 5);
  GiDebugViewHide();
  EXPECT_FALSE(GiDebugViewIsShown());
  // Hiding also ends the pause, so showing the view again does not start it paused.
  EXPECT_FALSE(GiDebugViewIsPaused());
  // The holder is global, so the view has to go before another test relies on there being none.
  GiDebugViewHolder::Destroy(holder);
  EXPECT_FALSE(HasGiGlobalObject());
}

}  // namespace
