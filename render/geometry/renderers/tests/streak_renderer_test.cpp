// The streak renderer on live entities: points recorded as the entity moves, their expiry and the
// ring's growth, the strip a camera builds on geometry jobs (and reuses), the node that draws it,
// the line settings and strip builder, and the stored form with the upgrade of version-1 data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/geometry/renderers/line_parameters_animation_binding.h"
#include "render/geometry/renderers/line_strip_geometry.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/geometry/renderers/streak_renderer.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/geometry/renderers/tests/strip_renderer_test_support.h"
#include "render/tests/named_read_back.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"
#include "objects/interfaces/global_slots.h"
#include "objects/updates/timed_call_scheduler.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

class TestClock : public TimedCallClock {
 public:
  double GetCurrentTime() override { return now; }
  double GetFrameTime() override { return now; }
  double now = 0;
};

// One node queue and the writer a node's fill writes its data through, over the queue's arena.
struct NodeQueueWithWriter {
  NodeQueueWithWriter() {
    queue.Construct(kMemoryTagDefault);
    writer.Construct(&queue.arena);
  }
  RenderNodeQueue queue{};
  LinearBlockWriter writer{};
};

class StreakRendererTest : public StripRendererTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineStreakRendererClass());
    SetTimedCallClock(&clock);
    SetUpStrips("streaks", "streaks.worker");
  }
  void TearDown() override {
    TearDownStrips();
    SetTimedCallClock(nullptr);
    UndefineStreakRendererClass();
  }
  StreakRenderer* NewStreak() {
    auto* streak = NewTrackedEntityComponent<StreakRenderer>(entities, "streak", "StreakRenderer");
    streak->lifetime = 10;
    streak->minVertexDistance = 0;
    return streak;
  }
  // Moves the entity, tells the renderer and runs its scene update at time t.
  void MoveAndUpdate(StreakRenderer* streak, const Float3& position, double t) {
    static_cast<TransformComponent*>(FindComponentOfType(streak->GetOwner(), &TransformComponent::typeInfo))
        ->SetLocalPosition(position);
    SendMessageToObject(streak, TransformChangedMessage, kEmptyMessagePayload);
    clock.now = t;
    streak->ApplyEnabledState();
  }
  void Prepare(const std::vector<StreakRenderer*>& streaks) {
    PrepareStrips(&StreakRenderer::PrepareStreaksForCamera, streaks);
  }

  TestClock clock;
};

TEST_F(StreakRendererTest, MovingEntitiesRecordPointsThatExpireAfterTheirLifetime) {
  StreakRenderer* streak = NewStreak();
  for (int i = 0; i < 5; ++i) MoveAndUpdate(streak, {static_cast<float>(i), 0, 0}, i);
  EXPECT_EQ(streak->GetPointCount(), 5);
  // Not moved: no point, whatever the time.
  clock.now = 5;
  streak->ApplyEnabledState();
  EXPECT_EQ(streak->GetPointCount(), 5);
  // A move closer than the minimum distance adds none.
  streak->minVertexDistance = 2;
  MoveAndUpdate(streak, {5, 0, 0}, 5);
  EXPECT_EQ(streak->GetPointCount(), 5);
  streak->minVertexDistance = 0;

  // Lifetime 0: every point whose time has passed goes at the next update; the ring then reuses its
  // slots and grows by one only when full, keeping the order from the tail.
  streak->lifetime = 0;
  clock.now = 5.5;
  streak->ApplyEnabledState();
  EXPECT_EQ(streak->GetPointCount(), 0);
  streak->lifetime = 100;
  for (int i = 0; i < 7; ++i) MoveAndUpdate(streak, {10.0f + static_cast<float>(i), 0, 0}, 6 + i);
  ASSERT_EQ(streak->GetPointCount(), 7);
  EXPECT_EQ(streak->GetTail(), 0);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(streak->GetPoint((streak->GetTail() + k) % 7).x, 10.0f + static_cast<float>(k)) << k;
  EXPECT_EQ(streak->GetPoint(streak->GetHead()).w, 12.0f);
  // The bounds hold every recorded point.
  RefreshRenderableIfDirty(*streak);
  EXPECT_FLOAT_EQ(streak->block.worldBounds.center.x - streak->block.worldBounds.extent.x, 0.0f);
  EXPECT_FLOAT_EQ(streak->block.worldBounds.center.x + streak->block.worldBounds.extent.x, 16.0f);
}

TEST_F(StreakRendererTest, AFadedStreakDestroysItsEntityOnlyAfterItWasDrawn) {
  auto* scheduler = static_cast<TimedCallScheduler*>(
      CreateObjectOfType(&TimedCallScheduler::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(scheduler, nullptr);
  SetGlobalSlot(kSlotTimedCallScheduler, scheduler);
  StreakRenderer* once = NewStreak();
  StreakRenderer* drawn = NewStreak();
  for (StreakRenderer* streak : {once, drawn}) {
    streak->autoDestruct = 1;
    streak->lifetime = 1;
  }
  MoveAndUpdate(once, {0, 0, 0}, 0);
  MoveAndUpdate(drawn, {0, 0, 0}, 0);
  MoveAndUpdate(drawn, {1, 0, 0}, 0.5);
  // Both fade out; only the one that had two points goes.
  clock.now = 5;
  once->ApplyEnabledState();
  EXPECT_EQ(scheduler->GetCallCount(), 0u);
  drawn->ApplyEnabledState();
  drawn->ApplyEnabledState();  // once only
  EXPECT_EQ(scheduler->GetCallCount(), 1u);
  // Teardown runs the call: the entity is destroyed by it, not by the fixture.
  const GlobalObjectId drawnEntity = drawn->GetOwner()->GetObjectId();
  entities.erase(std::find(entities.begin(), entities.end(), drawn->GetOwner()));
  scheduler->CancelAll();
  EXPECT_EQ(FindRegisteredObjectById(drawnEntity), nullptr);
  SetGlobalSlot(kSlotTimedCallScheduler, nullptr);
  scheduler->CleanupBeforeDestroy();
  DestroyObjectNow(scheduler);
}

TEST_F(StreakRendererTest, OneRecordedPointBuildsTwoStripPositionsOnAGeometryJob) {
  const Float4 ring[3] = {{7, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
  Float3 positions[4];
  FillStreakStripPositions(ring, 3, 1, 1, {9, 0, 0}, positions);
  EXPECT_EQ(positions[0].x, 9.0f);
  EXPECT_EQ(positions[1].x, 1.0f);
  // Three points from a wrapped tail: newest at 1, oldest last.
  FillStreakStripPositions(ring, 3, 1, 3, {9, 0, 0}, positions);
  EXPECT_EQ(positions[1].x, 7.0f);
  EXPECT_EQ(positions[3].x, 1.0f);

  StreakRenderer* streak = NewStreak();
  MoveAndUpdate(streak, {0, 0, 0}, 0);
  MoveAndUpdate(streak, {0, 0, 0}, 0);  // the same place again: still one point
  ASSERT_EQ(streak->GetPointCount(), 1);
  static_cast<TransformComponent*>(FindComponentOfType(streak->GetOwner(), &TransformComponent::typeInfo))
      ->SetLocalPosition({4, 0, 0});
  streak->OnTransformChanged();
  RefreshRenderableIfDirty(*streak);
  Prepare({streak});
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  const StripGeometryCache& cache = streak->GetGeometryCache();
  ASSERT_EQ(cache.vertexCount, 4);  // two strip positions, two vertices each
  ASSERT_NE(cache.chunk.id, -1);
  DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
  ASSERT_TRUE(buffer->IsChunkValid(cache.chunk));

  // The node draws those vertices: the current position first, the recorded point after it, each
  // pair straddling its point across the strip (unit width, facing the camera).
  NodeQueueWithWriter slot;
  RenderNodeQueue& queue = slot.queue;
  ASSERT_TRUE(queue.Resize(1));
  RenderNodeFillArguments arguments{streak, 1.0f, 0, &slot.writer};
  ASSERT_EQ(streak->FillRenderNode(queue.Nodes(), arguments), 0);
  EXPECT_EQ(queue[0].batchingFlags, kStreakNodeBatching);
  const uint32_t channels = kLineStripChannels;
  device.calls.clear();
  queue[0].draw(queue.Nodes(), 0, &channels, 0);
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_GE(draws[0].streamBytes[0].size(), 4u * sizeof(StripVertex));
  StripVertex vertices[4];
  std::memcpy(vertices, draws[0].streamBytes[0].data(), sizeof(vertices));
  EXPECT_FLOAT_EQ((vertices[0].x + vertices[1].x) * 0.5f, 4.0f);
  EXPECT_FLOAT_EQ((vertices[2].x + vertices[3].x) * 0.5f, 0.0f);
  EXPECT_FLOAT_EQ(vertices[0].y - vertices[1].y, 1.0f);
  queue.Clear();
  queue.Destroy();

  // Unchanged camera and chunk: nothing built; a new frame's chunk is stale and builds again.
  Prepare({streak});
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 0u);
  AdvanceDynamicGeometryFrame();
  Prepare({streak});
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
}

TEST_F(StreakRendererTest, StripsTakeTheirCornerAndCapVerticesAndStreaksWithoutPointsNoNode) {
  LineParameters* parameters = LineParameters::Create(kMemoryTagDefault);
  ASSERT_NE(parameters, nullptr);
  parameters->cornerVertices = 3;
  parameters->endCapVertices = 200;
  parameters->Validate();
  EXPECT_EQ(parameters->endCapVertices, kMaxLineExtraVertices);
  parameters->endCapVertices = 2;
  EXPECT_EQ(LineStripVertexCount(*parameters, 4), 8 + 2 * 2 * 3 + 4 * 2 + 8);
  // The builder writes exactly that many vertices.
  std::vector<StripVertex> out(40, StripVertex{-1, -1, -1, 0xDEADBEEFu, -1, -1});
  const Float3 points[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}};
  Matrix44 identity;
  identity.SetIdentity();
  BuildStripGeometry(out.data(), *parameters, view, identity, points, 4);
  EXPECT_NE(out[35].color, 0xDEADBEEFu);
  EXPECT_EQ(out[36].color, 0xDEADBEEFu);
  // A shared block is copied before a change.
  parameters->AddReference();
  LineParameters* own = LineParameters::Unshare(parameters);
  EXPECT_NE(own, parameters);
  EXPECT_EQ(own->cornerVertices, 3);
  EXPECT_EQ(parameters->GetReferenceCount(), 1);
  own->Release();
  parameters->Release();

  StreakRenderer* streak = NewStreak();
  NodeQueueWithWriter slot;
  RenderNodeQueue& queue = slot.queue;
  ASSERT_TRUE(queue.Resize(1));
  RenderNodeFillArguments arguments{streak, 1.0f, 0, &slot.writer};
  EXPECT_EQ(streak->FillRenderNode(queue.Nodes(), arguments), -1);
  AbandonRenderNode(queue[0]);
  queue.Clear();
  queue.Destroy();
  Prepare({streak});
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 0u);
}

// The fields of version-1 data as that version stored them.
struct OldStreak {
  float lifetime = 3;
  float startWidth = 2;
  float endWidth = 0;
  uint32_t colors[5] = {0xFF0000FFu, 0x8000FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 0x00000000u};
  float minVertexDistance = 0.5f;
  bool autoDestruct = false;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(lifetime, "lifetime");
    archive.Transfer(startWidth, "startWidth");
    archive.Transfer(endWidth, "endWidth");
    const char* names[5] = {"color0", "color1", "color2", "color3", "color4"};
    for (int i = 0; i < 5; ++i) archive.Transfer(colors[i], names[i]);
    archive.Transfer(minVertexDistance, "minVertexDistance");
    archive.Transfer(autoDestruct, "autoDestruct", kFieldBool);
  }
};

TEST_F(StreakRendererTest, VersionOneWidthsBecomeAMultiplierAndAWidthCurve) {
  struct Case {
    float start, end, multiplier, first, last;
  };
  for (const Case& c : {Case{2, 0, 2, 1, 0}, Case{0.5f, 0.25f, 1, 0.5f, 0.25f}}) {
    OldStreak old;
    old.startWidth = c.start;
    old.endWidth = c.end;
    StoredObject stored;
    stored.Store(old, "StreakRenderer");
    StreakRenderer* streak = NewStreak();
    stored.ReadNamed(*streak, "StreakRenderer");
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(streak->lifetime, 3.0f);
    EXPECT_EQ(streak->minVertexDistance, 0.5f);
    const LineParameters& parameters = streak->GetLineParameters();
    EXPECT_EQ(parameters.widthMultiplier, c.multiplier);
    ASSERT_EQ(parameters.widthCurve.keys.size, 2u);
    EXPECT_EQ(parameters.widthCurve.keys[0].time, 0.0f);
    EXPECT_EQ(parameters.widthCurve.keys[0].value, c.first);
    EXPECT_EQ(parameters.widthCurve.keys[1].time, 1.0f);
    EXPECT_EQ(parameters.widthCurve.keys[1].value, c.last);
    // The packed colours: r in the low byte; key 1 green at half alpha.
    EXPECT_EQ(parameters.colorGradient.colorKeyCount, 5);
    EXPECT_EQ(parameters.colorGradient.keys[0][0], 255);
    EXPECT_EQ(parameters.colorGradient.keys[1][1], 255);
    EXPECT_EQ(parameters.colorGradient.keys[1][3], 128);
  }
}

TEST_F(StreakRendererTest, TheStoredFormReadsBackThroughTheBinaryAndNamedReaders) {
  StreakRenderer* streak = NewStreak();
  streak->lifetime = 2.5f;
  streak->minVertexDistance = 0.25f;
  streak->autoDestruct = 1;
  streak->GetWritableLineParameters().widthMultiplier = 3;
  streak->GetWritableLineParameters().cornerVertices = 4;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*streak);

  StreakRenderer* copy = NewStreak();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*copy, bytes));
  EXPECT_EQ(copy->lifetime, 2.5f);
  EXPECT_EQ(copy->autoDestruct, 1);
  EXPECT_EQ(copy->GetLineParameters().cornerVertices, 4);
  EXPECT_EQ(WriteStoredBytes(*copy), bytes);

  StreakRenderer* named = NewStreak();
  ExpectNamedReadWritesBytes(*streak, *named, "StreakRenderer", bytes);
  EXPECT_EQ(named->GetLineParameters().widthMultiplier, 3.0f);

  for (size_t length = 0; length < bytes.size(); length += 7) {
    StreakRenderer* damaged = NewStreak();
    ReadStoredBytes<BinaryReader>(*damaged, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
  }
}

// Any non-null object stands for the animation module's interface.
struct StandInAnimationModule {
  int32_t unused;
};

TEST_F(StreakRendererTest, AnimatedLineSettingsWriteTheStreaksOwnCopyWithinTheirLimits) {
  EXPECT_EQ(GetLineParametersAnimationBinding(), nullptr);  // no animation module at class initialisation
  StandInAnimationModule module{};
  SetAnimationModuleInterface(reinterpret_cast<AnimationModuleInterface*>(&module));
  CreateLineParametersAnimationBinding();
  LineParametersAnimationBinding* binding = GetLineParametersAnimationBinding();
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdStreakRenderer, kLineParametersBindingKind), binding);

  StreakRenderer* streak = NewStreak();
  // A job still holds the settings: the animated value goes into a copy, the held block keeps its own.
  LineParameters* held = &streak->GetLineParameters();
  held->AddReference();
  struct Case {
    const char* name;
    float value;
    float readBack;
  };
  const Case cases[] = {{kLineWidthMultiplierPropertyName, 2.5f, 2.5f},
                        {kLineWidthMultiplierPropertyName, -1.0f, kMinLineWidthMultiplier},
                        {kLineCornerVerticesPropertyName, 4.6f, 5.0f},
                        {kLineCornerVerticesPropertyName, 1e30f, 90.0f},
                        {kLineEndCapVerticesPropertyName, -3.0f, 0.0f},
                        {kLineEndCapVerticesPropertyName, 7.0f, 7.0f}};
  for (const Case& c : cases) {
    AnimationBindingKey key{};
    ASSERT_TRUE(binding->ClaimAttribute(CoreString(c.name), false, key)) << c.name;
    BoundAnimationProperty bound{};
    ASSERT_EQ(binding->FindBinding(streak, key, bound), kValueTypeFloat) << c.name;
    binding->SetValue(bound, c.value);
    EXPECT_EQ(binding->GetValue(bound), c.readBack) << c.name << " " << c.value;
  }
  EXPECT_NE(&streak->GetLineParameters(), held);
  EXPECT_EQ(streak->GetLineParameters().widthMultiplier, kMinLineWidthMultiplier);
  EXPECT_EQ(streak->GetLineParameters().cornerVertices, 90);
  EXPECT_EQ(streak->GetLineParameters().endCapVertices, 7);
  EXPECT_EQ(held->widthMultiplier, 1.0f);
  EXPECT_EQ(held->cornerVertices, 0);
  held->Release();

  // Unknown names, object references and objects of another class are not bound.
  AnimationBindingKey key{};
  EXPECT_FALSE(binding->ClaimAttribute(CoreString("lineParameters.alignment"), false, key));
  EXPECT_FALSE(binding->ClaimAttribute(CoreString(kLineWidthMultiplierPropertyName), true, key));
  ASSERT_TRUE(binding->ClaimAttribute(CoreString(kLineWidthMultiplierPropertyName), false, key));
  BoundAnimationProperty none{};
  EXPECT_EQ(binding->FindBinding(streak->GetOwner(), key, none), -1);

  DestroyLineParametersAnimationBinding();
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdStreakRenderer, kLineParametersBindingKind), nullptr);
  SetAnimationModuleInterface(nullptr);
}

}  // namespace
