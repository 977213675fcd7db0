// Motion vectors: what a camera must ask for, which opaque objects draw their own motion and with
// which pass, the target in built-in slot 15 published as a global texture, the record order and
// the view-ray quad of the camera motion.
#include <algorithm>

#include "objects/interfaces/global_slots.h"
#include "render/pipeline/loop/full_screen_rays.h"
#include "render/pipeline/loop/motion_vectors.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/targets/render_target.h"

// These tests run the motion-vector stage on a recording device and check what it drew, which
// target it published and how its records sort. The fixture installs a graphics config whose
// built-in motion shader has three passes, turns the device capability on, and supplies a camera
// and a render loop. Tests that render build a view, call Begin to open a frame and fill the
// opaque list, then run RenderMotionVectors, and must close the frame with EndFrame. The record
// comparison and the view-ray quads are tested by direct calls, without a frame.
class MotionVectorTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it defines the config class and starts the object system
    // that the next line creates an object from.
    RenderLoopTest::SetUp();
    config = static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(config, nullptr);
    config->ResetToDefaults();
    SetGlobalSlot(kSlotGraphicsConfig, config);
    // The built-in shader: pass 0 writes object motion, passes 1 and 2 the camera's.
    motionShader = MakeShader({kLightModeMotionVectors, kLightModeAlways, kLightModeAlways});
    config->GetBuiltinShaderSetting(kBuiltinShaderMotionVectors)->shader = motionShader->GetObjectId();
    GetGraphicsCapabilities()->motionVectors = 1;
    camera = NewCamera();
    camera->SetAuxiliaryTextureFlags(kCameraDepthTexture | kCameraFrameHistory);
    camera->previousWorldToClipMatrix.SetIdentity();
    loop = CameraRenderLoop::Create();
  }
  void TearDown() override {
    CameraRenderLoop::Destroy(loop);
    // The material is not made by this fixture, so it may be null when a test never rendered. It
    // has to go while the object system still runs, and the base TearDown stops that.
    if (Material* material = GetMotionVectorMaterial()) DestroyObjectNow(material);
    GetGraphicsCapabilities()->motionVectors = 0;
    SetGlobalSlot(kSlotGraphicsConfig, nullptr);
    DestroyObjectNow(config);
    RenderLoopTest::TearDown();
  }
  // One opaque entry per node of the view, in node order.
  RenderLoopContext* Begin(ViewRenderData* data) {
    EXPECT_TRUE(CameraRenderLoop::BeginFrame(camera, data, loop));
    RenderLoopContext* context = loop->context;
    // The opaque list is filled by hand instead of through BuildRenderLists, so every node reaches
    // the motion-vector code and only that code decides what is skipped.
    for (int32_t n = 0; n < static_cast<int32_t>(data->queue.Count()); ++n) {
      RenderListEntry entry{};
      entry.nodeIndex = n;
      entry.queue = kDefaultRenderQueue;
      entry.sortDistance = -static_cast<float>(n);
      context->opaqueList.PushBack(entry);
    }
    return context;
  }
  std::vector<int32_t> DrawnNodes() {
    std::vector<int32_t> nodes;
    for (const DrawnNode& drawn : drawn()) nodes.push_back(drawn.node);
    // Draw order is not under test here, and chunks may record from several job threads, so
    // sorting makes the list comparable with a fixed expectation.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
  }

  GraphicsConfig* config = nullptr;
  Shader* motionShader = nullptr;
  Camera* camera = nullptr;
  CameraRenderLoop* loop = nullptr;
};

TEST_F(MotionVectorTest, OnlyACameraWithDepthTextureAndHistoryGetsMotionVectors) {
  MaterialValueBlock* block = MakeBlock(MakeShader({kLightModeAlways}));
  ViewRenderData* data = MakeView(1, block);
  struct Case {
    uint32_t flags;
    bool drawn;
  };
  for (const Case& c : {Case{kCameraFrameHistory, false}, Case{kCameraDepthTexture, false},
                        Case{kCameraDepthTexture | kCameraFrameHistory, true}}) {
    SCOPED_TRACE(c.flags);
    // The field is assigned directly so each case replaces the flags completely, including the
    // pair set in SetUp.
    camera->settings.auxiliaryTextureFlags = c.flags;
    RenderLoopContext* context = Begin(data);
    // The device's counts run on across the cases, so each one measures the difference from its
    // own start.
    const size_t quads = device->Count(kRenderDeviceOperationImmediateBegin);
    RenderMotionVectors(context);
    RenderTarget* target = loop->GetBuiltinTarget(kBuiltinTargetMotionVectors);
    EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin) - quads, c.drawn ? 1u : 0u);
    EXPECT_EQ(target != nullptr, c.drawn);
    if (target != nullptr) {
      EXPECT_EQ(target->format, kMotionVectorTargetFormat);
      const ShaderValueSheet& global = GetGlobalShaderRenderState()->globalValues;
      const int32_t index = global.Find(kSheetTexture, ShaderPropertyName::IdFromString("_MotionVectorTexture"));
      // A negative index means the property was never published, and ValueAt below must not be
      // reached with it.
      ASSERT_GE(index, 0);
      EXPECT_EQ(reinterpret_cast<const ShaderTextureValue*>(global.ValueAt(index))->binding.textureId,
                target->textureId);
    }
    // The camera-motion pass alone: no node has a motion mode.
    EXPECT_TRUE(drawn().empty());
    // The same loop is reused by the next case, so its frame is closed before Begin opens another.
    CameraRenderLoop::EndFrame(loop);
  }
  // Without the device's capability nothing is drawn either.
  GetGraphicsCapabilities()->motionVectors = 0;
  // The camera still carries both flags from the last case, so the missing capability alone
  // accounts for the null target.
  RenderLoopContext* context = Begin(data);
  RenderMotionVectors(context);
  EXPECT_EQ(loop->GetBuiltinTarget(kBuiltinTargetMotionVectors), nullptr);
  CameraRenderLoop::EndFrame(loop);
}

TEST_F(MotionVectorTest, StaticNodesDrawOnlyWhenForcedOrTheirShaderHasAMotionPass) {
  MaterialValueBlock* plain = MakeBlock(MakeShader({kLightModeAlways}));
  MaterialValueBlock* ownPass = MakeBlock(MakeShader({kLightModeAlways, kLightModeMotionVectors}));
  ViewRenderData* data = MakeView(6, plain);
  RenderNode* nodes = data->queue.Nodes();
  // MakeView zeroes each node and then sets an identity world matrix, so without this copy every
  // node would differ from its previous matrix and count as moved.
  for (int32_t n = 0; n < 6; ++n) nodes[n].block.previousWorldMatrix = nodes[n].block.worldMatrix;
  nodes[0].block.flags |= kMotionVectorModePerObject;  // static, no motion pass: skipped
  nodes[1].block.flags |= kMotionVectorModeForced;     // static but forced: drawn
  // node 2: mode 0, camera motion only
  nodes[3].block.flags |= kMotionVectorModePerObject;  // moved: drawn
  nodes[3].block.worldMatrix.m[12] = 1.0f;
  nodes[4].block.flags |= kMotionVectorModePerObject;  // its shader's own pass: drawn
  // MakeView took one reference on plain for each node. Node 4 now uses ownPass, so one reference
  // is added there and one given back on plain, keeping both counts equal to their users.
  nodes[4].materials[0].renderData = ownPass;
  ownPass->AddReference();
  plain->Release();
  nodes[5].block.flags |= kMotionVectorModePerObject | kRenderableMotionFlag;  // previous data of its own
  RenderLoopContext* context = Begin(data);
  RenderMotionVectors(context);
  EXPECT_EQ(DrawnNodes(), (std::vector<int32_t>{1, 3, 4, 5}));
  CameraRenderLoop::EndFrame(loop);

  // The pass each record draws with: the node's own light-mode-12 pass, else the built-in one.
  MotionVectorRecord record{};
  EXPECT_TRUE(FindMotionVectorPass(&record, ownPass));
  // The motion pass is second in ownPass's list of light modes, hence index 1.
  EXPECT_EQ(record.passIndex, 1);
  EXPECT_EQ(record.shader, ownPass->shaderObject);
  EXPECT_FALSE(FindMotionVectorPass(&record, plain));
  EXPECT_EQ(record.shader, ownPass->shaderObject) << "a failed search leaves the record";
}

TEST_F(MotionVectorTest, RecordsSortThroughTheirEntriesAndNodes) {
  RenderNode nodes[2]{};
  nodes[0].block.sortKey = nodes[1].block.sortKey = kDefaultSortKey;
  RenderListEntry base{};
  base.queue = 2000;
  // A larger value is nearer: 4.5 sorts before 4.0. Yet 1000 sorts after 4.0, because the coarse
  // comparison runs first and puts the smaller value ahead; 4.0 and 4.5 tie there.
  base.sortDistance = 4.0f;
  base.batchKey = 5;
  // Each case changes one key of the second entry (or node) against the first.
  struct Case {
    const char* key;
    void (*change)(RenderListEntry&, RenderNode&);
    bool secondFirst;
  };
  const Case cases[] = {
      {"sorting key smaller first", [](RenderListEntry&, RenderNode& n) { n.block.sortKey = 1; }, true},
      {"queue smaller first", [](RenderListEntry& e, RenderNode&) { e.queue = 1999; }, true},
      {"coarse distance smaller first", [](RenderListEntry& e, RenderNode&) { e.sortDistance = 1000.0f; }, false},
      {"batch key larger first", [](RenderListEntry& e, RenderNode&) { e.batchKey = 6; }, true},
      {"nearer first", [](RenderListEntry& e, RenderNode&) { e.sortDistance = 4.5f; }, true},
      {"ordering value larger first", [](RenderListEntry&, RenderNode& n) { n.reservedShort = 3; }, true},
      {"entry index decides last", [](RenderListEntry&, RenderNode&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RenderListEntry entries[2] = {base, base};
    entries[0].nodeIndex = 0;
    entries[1].nodeIndex = 1;
    // Node 1 is copied afresh from the untouched node 0, so a sort key or ordering value changed
    // by one case does not leak into the next.
    nodes[1] = nodes[0];
    c.change(entries[1], nodes[1]);
    MotionVectorRecord first{}, second{};
    first.entryIndex = 0;
    second.entryIndex = 1;
    EXPECT_EQ(CompareMotionVectorRecords(second, first, entries, nodes), c.secondFirst);
    // Asking in both directions checks that exactly one record precedes the other, as a strict
    // sort order needs.
    EXPECT_EQ(CompareMotionVectorRecords(first, second, entries, nodes), !c.secondFirst);
  }
}

TEST_F(MotionVectorTest, ViewRayQuadsCarryTheCornerRaysPerEye) {
  const uint32_t channels = 0x3;
  const FloatRect rect{0.0f, 0.0f, 1.0f, 1.0f};
  DrawFullScreenRaysAllEyes(*device, *camera, &channels, rect, 2.0f);
  EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 1u);
  const std::vector<RecordedCall> vertices = device->Only(kRenderDeviceOperationImmediateVertex);
  const std::vector<RecordedCall> rays = device->Only(kRenderDeviceOperationImmediateTexCoordUnit);
  ASSERT_EQ(vertices.size(), 4u);
  ASSERT_EQ(rays.size(), 4u);
  Float3 corners[4];
  camera->CalculateFrustumCorners(rect, 2.0f, kMonoEye, corners);
  // The vertices go round the rectangle, and the corners from CalculateFrustumCorners are expected
  // in that same sequence, so index i pairs a vertex with its ray.
  const float expected[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(static_cast<float>(vertices[i].numbers[0]), expected[i][0]);
    EXPECT_FLOAT_EQ(static_cast<float>(vertices[i].numbers[1]), expected[i][1]);
    EXPECT_FLOAT_EQ(static_cast<float>(rays[i].numbers[1]), corners[i].x);
    EXPECT_FLOAT_EQ(static_cast<float>(rays[i].numbers[3]), corners[i].z);
  }
  // A stereo eye draws to itself alone and gives both eyes back.
  DrawFullScreenRays(*device, *camera, &channels, rect, 2.0f, 1);
  const std::vector<RecordedCall> masks = device->Only(kRenderDeviceOperationSetStereoEyeMask);
  // Two calls in total also shows that the all-eyes draw above set no mask.
  ASSERT_EQ(masks.size(), 2u);
  // Eye 1 is bit 1, so the mask is 1 << 1 = 2; the closing 3 is both eye bits, 1 | 2.
  EXPECT_EQ(masks[0].numbers[0], 2.0);
  EXPECT_EQ(masks[1].numbers[0], 3.0);
}
