// The runtime's shapes over the compiled data the engine builds: every system's point state and
// every cube map's transparency bytes take each shape by the weights of its kind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/points/gi_iw_output_records.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/data/cubemaps/cube_texel_kernels.h"
#include "gi/data/gi_cube_sampling_kernels.h"
#include "gi/integration/gi_engine_context.h"
#include "gi/integration/gi_engine_cube_map.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_module.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/objects/gi_shapes.h"
#include "gi/runtime/scheduler/gi_object_queries.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "gi/tests/data/cube_sample_fixture.h"
#include "gi/tests/data/cube_texel_fixture.h"
#include "gi/tests/data/gather_test_fixtures.h"
#include "gi/tests/data/iw_fixture.h"
#include "gi/tests/integration/support/gi_stack_objects.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Three places on the unit cube's diagonal: its centre, 0.40 towards its far corner and 0.46 towards
// its near corner.
constexpr uint8_t kPlaces[3] = {128, 230, 10};

// Three elements of one quartet each, all four points of element e at place e.
IwDescription ThreeElements() {
  IwDescription d;
  for (uint8_t place : kPlaces) {
    for (int i = 0; i < 4; ++i) d.points.insert(d.points.end(), {place, place, place, 128});
  }
  d.bounds.assign(3, IwBounds{{0, 0, 0}, {1, 1, 1}});
  d.groups = {1, 1, 1};
  d.index = {0, 1, 2, 3};
  d.elements = 3;
  return d;
}

// A cube map of one item whose three samples lie at the three places.
GiBlob ThreePlacesQxsi() {
  CubeItemLayout item(1);
  item[0].resize(1);
  for (uint8_t place : kPlaces) {
    CubeSampleLayout sample;
    sample.position[0] = sample.position[1] = sample.position[2] = place;
    item[0][0].push_back(sample);
  }
  return BuildCubeQxsi(2, {item});
}

// A shape around the cube's centre: a sphere of radius 0.5 holds the centre only, a box of edge 0.9
// the centre and the place towards the far corner.
GiRuntimeShape ShapeOfKind(uint32_t kind, float level) {
  GiRuntimeShape shape;
  shape.record.transform.SetIdentity();
  shape.record.transform.m[12] = shape.record.transform.m[13] = shape.record.transform.m[14] = 0.5f;
  shape.record.target = level;
  shape.record.extent[0] = kind == kGiShapeSphere ? 0.5f : 0.9f;
  shape.record.extent[1] = shape.record.extent[2] = 0.9f;
  shape.key = GiTestKey(9);
  shape.kind = kind;
  return shape;
}

class GiShapesTest : public ::testing::Test {
 protected:
  void SetUp() override { GiInstallModuleEngineServices(); }
  void TearDown() override { GiInstallEngineServices(nullptr); }
  // A runtime context holding one system made from the element fixture; null on a failure, which
  // the caller's assertion reports.
  GiSystem* ContextWithSystem(const IwFixture& iw, GiEngineContext** context) {
    static const uint8_t blob[16] = {};
    *context = CreateGiRuntimeContext(GiManagerSettings{});
    if (*context == nullptr) return nullptr;
    GiSystem* system = (*context)->CreateSystem(iw.Object(), blob, 1);
    return system != nullptr && (*context)->AddSystem(system) ? system : nullptr;
  }
};

TEST_F(GiShapesTest, EachKindStampsItsLevelOntoEveryPointStateAndCubeMapByItsOwnWeights) {
  ScopedCountingAllocator memory;
  StackScheduler scheduler;
  const IwFixture iw(ThreeElements(), 7);
  const uint8_t blob[16] = {};
  StackSystem system;
  system.key = iw.Object()->key;
  system.data = iw.Object();
  system.secondRecord = blob;
  GiSystem* inserted = &system;
  scheduler.InsertSystem(inserted);
  const ScFixture cube(ThreePlacesQxsi());
  StackCubeMap cubeMap;
  cubeMap.key = GiTestKey(5);
  cubeMap.data = cube.Object();
  GiTable3Object* insertedCube = &cubeMap;
  scheduler.InsertTable3Object(insertedCube);
  // What the engine built: the point state of the QXIW object, and the cube map's zeroed bytes
  // (one past the three samples).
  auto* state = static_cast<GiIwPointState*>(system.compiledData);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->key, iw.Object()->key);
  EXPECT_EQ(state->texelCount, 3);
  auto* bytes = static_cast<uint8_t*>(cubeMap.compiledData);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(4, 0));
  const auto levels = [&] { return std::vector<uint8_t>(state->At(state->levelsOffset), state->At(state->levelsOffset) + 3); };
  const auto elementLevels = [&] {
    auto* nested = reinterpret_cast<GiIwOutputRecord*>(state->At(state->recordOffset));
    return std::vector<uint8_t>(nested->Entries(), nested->Entries() + 3);
  };

  // Level 0.6 is byte 153.
  struct Case {
    uint32_t kind;
    std::vector<uint8_t> inside;
  };
  const Case cases[] = {{kGiShapeSphere, {153, 0, 0}}, {kGiShapeBox, {153, 153, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(GiFindShapeKind(c.kind)->name);
    GiRuntimeShape shape = ShapeOfKind(c.kind, 0.6f);
    RunGiObjectOperation(scheduler, kGiSlotSetShape, &shape);  // replaces the previous kind's
    EXPECT_EQ(scheduler.shapes.Count(), 1u);
    scheduler.ApplyShapes();
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), c.inside);
    EXPECT_EQ(bytes[3], 0) << "the spare byte is not a sample's";
    EXPECT_EQ(levels(), c.inside);
    EXPECT_EQ(elementLevels(), c.inside);
  }

  // A kind the runtime does not have, or a transform without an inverse, is refused in one line.
  {
    ScopedReportCapture reports;
    GiRuntimeShape unknown = ShapeOfKind(7, 1.0f);
    unknown.key = GiTestKey(10);
    RunGiObjectOperation(scheduler, kGiSlotSetShape, &unknown);
    GiRuntimeShape flat = ShapeOfKind(kGiShapeBox, 1.0f);
    flat.key = GiTestKey(11);
    flat.record.transform.m[0] = 0.0f;
    RunGiObjectOperation(scheduler, kGiSlotSetShape, &flat);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
    EXPECT_EQ(scheduler.shapes.Count(), 1u);
  }

  // Without shapes everything is back to letting nothing through.
  GiKeyRecord removal{GiTestKey(9)};
  RunGiObjectOperation(scheduler, kGiSlotRemoveShape, &removal);
  scheduler.ApplyShapes();
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), std::vector<uint8_t>(3, 0));
  EXPECT_EQ(levels(), std::vector<uint8_t>(3, 0));
  scheduler.keyedTables[kGiTableSystems].Remove(system.key);
  scheduler.keyedTables[kGiTableTable3].Remove(cubeMap.key);
}

// The engine's path: the context posts the shape, and the runtime's next update stamps it onto the
// point state the engine built for the system when it was inserted.
TEST_F(GiShapesTest, AShapeTheEnginePostsReachesTheSystemsPointStateAtTheNextUpdate) {
  ScopedCountingAllocator memory;
  const IwFixture iw(ThreeElements(), 7);
  GiEngineContext* context = nullptr;
  GiSystem* system = ContextWithSystem(iw, &context);
  ASSERT_NE(system, nullptr);
  ASSERT_TRUE(context->PostShape(ShapeOfKind(kGiShapeBox, 1.0f)));
  context->Update();
  context->Synchronize();
  auto* state = static_cast<GiIwPointState*>(static_cast<GiRuntimeSystem*>(system)->compiledData);
  ASSERT_NE(state, nullptr);
  const uint8_t* levels = state->At(state->levelsOffset);
  EXPECT_EQ(std::vector<uint8_t>(levels, levels + 3), (std::vector<uint8_t>{255, 255, 0}));
  ASSERT_TRUE(context->PostShapeRemoval(GiTestKey(9)));
  context->Update();
  context->Synchronize();
  EXPECT_EQ(std::vector<uint8_t>(levels, levels + 3), std::vector<uint8_t>(3, 0));
  context->RemoveSystem(iw.Object()->key, 0);
  context->Destroy();
}

// The engine's cube maps through the context: the runtime takes one with its data, builds its
// sample bytes, stamps the shapes onto them at each update and runs its pass, whose one sample (at
// the unit cube's centre, inside the box) sees through to its item's point state (unlit: black)
// while the box lets all its light through, and shows its texture (white) once the box is gone;
// the removal takes it out of the runtime and releases it.
TEST_F(GiShapesTest, TheContextsCubeMapTakesTheShapesAndRunsItsPassAtEachUpdateUntilItsRemoval) {
  ScopedCountingAllocator memory;
  GiInstallCubeMapKernels();
  const IwFixture iw(ThreeElements(), 7);
  GiEngineContext* context = nullptr;
  GiSystem* system = ContextWithSystem(iw, &context);
  ASSERT_NE(system, nullptr);
  // The counting allocator is not for two threads: the worker inserts the system first.
  context->Synchronize();

  std::vector<uint8_t> samples = gi_fixtures::OneSampleCubeData(iw.Object()->key);
  for (size_t k = 0; k < 3; ++k) {
    samples[gi_fixtures::kCubeSampleRecord + k] = kPlaces[0];
    const float one = 1.0f;
    std::memcpy(&samples[176 + 16 + 4 * k], &one, 4);  // the level-3 box: the unit cube
  }
  uint32_t payload[8] = {kGiTagQxsc, kGiDataVersionSc};
  GiScObject cube{};
  cube.key = GiTestKey(40);
  cube.slots[0] = {payload, 0, int32_t(sizeof payload), kGiDataKindSc, 0};
  cube.slots[1] = {samples.data(), 0, int32_t(samples.size()), kGiDataKindSi, 0};
  const uint16_t white[4] = {0x3C00, 0x3C00, 0x3C00, 0x3C00};
  const CubeInputTexture lightmap{1, 1, 8, white, 0, 0, 1.0f};
  uint16_t faces[6][16] = {};
  void* const facePointers[6] = {faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]};
  GiEngineCubeMap* cubeMap = NewGiEngineCubeMap();
  ASSERT_NE(cubeMap, nullptr);
  ASSERT_TRUE(cubeMap->Bind(&cube, iw.Object()->key, lightmap, facePointers, 0));
  ASSERT_TRUE(context->AddCubeMap(cubeMap));
  const auto written = [&] { return std::vector<uint16_t>(faces[0] + 12, faces[0] + 16); };

  ASSERT_TRUE(context->PostShape(ShapeOfKind(kGiShapeBox, 1.0f)));
  context->Update();
  context->Synchronize();
  EXPECT_EQ(static_cast<const uint8_t*>(cubeMap->compiledData)[0], 255);
  EXPECT_EQ(written(), (std::vector<uint16_t>{0, 0, 0, 0x3C00}));
  ASSERT_TRUE(context->PostShapeRemoval(GiTestKey(9)));
  context->Update();
  context->Synchronize();
  EXPECT_EQ(written(), std::vector<uint16_t>(4, 0x3C00));
  EXPECT_EQ(cubeMap->pass.passes.load(), 2);
  EXPECT_EQ(context->CubeMapPassCount(), 2);

  context->RemoveCubeMap(cube.key);
  context->Update();
  context->Synchronize();
  EXPECT_EQ(context->CubeMapPassCount(), 2) << "a removed cube map runs no pass";
  context->RemoveSystem(iw.Object()->key, 0);
  context->Destroy();
  GiInstallCubeSamplingKernels(nullptr);
}

}  // namespace
