// The system solve step: scratch sizes, the direct-light input pass with its hash shortcut, the
// output composition and one whole step on a scheduler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gi/data/cubemaps/cube_texel_kernels.h"
#include "gi/data/gi_cube_sampling_kernels.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/objects/gi_cube_map_pass.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/scheduler/gi_solve_step.h"
#include "gi/runtime/scheduler/gi_statistics.h"
#include "gi/tests/data/cube_sample_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

struct alignas(16) Chunk {
  uint8_t bytes[16];
};

GiLightSource Sun(float red) {
  GiLightSource sun;
  sun.kind = kGiLightDirectional;
  sun.direction[0] = 0.0f;
  sun.direction[1] = -1.0f;  // straight down: a normal pointing up has cosine 1
  sun.colour[0] = red;
  sun.colour[1] = 0.25f;
  return sun;
}

GiLightSamplePoint Sample(float x, float z, uint8_t normalY) {
  GiLightSamplePoint s{};
  s.position[0] = x;
  s.position[2] = z;
  s.normal[0] = 128;  // about 0
  s.normal[1] = normalY;
  s.normal[2] = 128;
  return s;
}

// Two elements: five samples facing up (a full group and one more), three facing down.
struct PassFixture {
  explicit PassFixture(int32_t format) {
    for (int i = 0; i < 5; ++i) samples.push_back(Sample(float(i), 0, 255));
    for (int i = 0; i < 3; ++i) samples.push_back(Sample(float(i), 1, 0));
    table = {samples.data(), first, 2};
    buffer.assign(8 + 2 * 4, 0);
    buffer[kGiInputBufferCountWord] = 2;
    buffer[kGiInputBufferFormatWord] = static_cast<uint32_t>(format);
    scratch.resize(GiDirectLightScratchBytes(4) / 16 + 1);
    record.lights = pointers;
    record.lightCount = 1;
    record.buffer = buffer.data();
    record.samples = &table;
    record.listHash = &listHash;
    for (int i = 0; i < 3; ++i) {
      record.boundsMin[i] = -1.0f;
      record.boundsMax[i] = 5.0f;
    }
  }
  bool Run() { return DirectLightInputPass(record, scratch.data(), scratch.size() * 16); }
  const float* Elements() const { return reinterpret_cast<const float*>(buffer.data() + 8); }

  GiLightSource sun = Sun(2.0f);
  const GiLightSource* pointers[1] = {&sun};
  std::vector<GiLightSamplePoint> samples;
  uint32_t first[3] = {0, 5, 8};
  GiLightSampleTable table{};
  std::vector<uint32_t> buffer;
  std::vector<Chunk> scratch;
  GiDirectLightSolveRecord record{};
  uint32_t listHash = 0;
};

TEST(GiSolveStep, ScratchSizes) {
  const int32_t kinds[3] = {0, 5, 9};
  EXPECT_EQ(ComposeScratchBytes(kinds, 3), 16u + 1024u + 1120u + 0u);
  EXPECT_EQ(SolveScratchBytes(kinds, 3), 2160u + 252u + 24u * 3u);
  EXPECT_EQ(ComposeScratchBytes(nullptr, 0), 16u);
  const uint32_t records[7] = {96, 64, 64, 112, 128, 144, 0};
  for (int32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(InputKindRecordBytes(kind), records[kind]) << kind;
  EXPECT_EQ(InputKindRecordBytes(-1), 0u);
}

TEST(GiSolveStep, DirectLightPassAndItsHashShortcut) {
  PassFixture f(0);
  ASSERT_TRUE(f.Run());
  // Facing the sun: its colour (the normal bytes decode to within 1/128 of +y); facing away: 0.
  EXPECT_NEAR(f.Elements()[0], 2.0f, 1e-3f);
  EXPECT_NEAR(f.Elements()[1], 0.25f, 1e-3f);
  EXPECT_EQ(f.Elements()[4], 0.0f);
  const uint32_t hash = f.listHash;
  EXPECT_NE(hash, 0u);
  EXPECT_EQ(f.buffer[kGiInputBufferNoChangeWord], 0u) << "written: the buffer changed";
  // The owner's byte size is never the pass's to write.
  const uint32_t byteSize = 8 * 4 + 2 * 16;
  f.buffer[kGiInputBufferByteSizeWord] = byteSize;

  // Unchanged lights: the no-change word is set and no element is written.
  for (size_t i = 8; i < f.buffer.size(); ++i) f.buffer[i] = 0xDEADBEEF;
  ASSERT_TRUE(f.Run());
  EXPECT_EQ(f.buffer[kGiInputBufferNoChangeWord], 1u);
  EXPECT_EQ(f.buffer[kGiInputBufferByteSizeWord], byteSize);
  EXPECT_EQ(f.listHash, hash);
  for (size_t i = 8; i < f.buffer.size(); ++i) EXPECT_EQ(f.buffer[i], 0xDEADBEEFu);

  // A light whose flag byte says it changed is written again even with an equal hash.
  f.sun.flag = 1;
  ASSERT_TRUE(f.Run());
  EXPECT_NEAR(f.Elements()[0], 2.0f, 1e-3f);
  EXPECT_EQ(f.buffer[kGiInputBufferNoChangeWord], 0u);

  // Another colour changes the hash.
  f.sun = Sun(1.0f);
  ASSERT_TRUE(f.Run());
  EXPECT_NE(f.listHash, hash);
  EXPECT_NEAR(f.Elements()[0], 1.0f, 1e-3f);
  EXPECT_EQ(f.buffer[kGiInputBufferByteSizeWord], byteSize);

  // Without a place for the hash nothing is remembered: every pass writes the elements.
  f.record.listHash = nullptr;
  for (size_t i = 8; i < f.buffer.size(); ++i) f.buffer[i] = 0xDEADBEEF;
  ASSERT_TRUE(f.Run());
  EXPECT_NEAR(f.Elements()[0], 1.0f, 1e-3f);
  EXPECT_EQ(f.buffer[kGiInputBufferNoChangeWord], 0u);
  f.record.listHash = &f.listHash;

  // No light: the default value.
  f.record.lightCount = 0;
  ASSERT_TRUE(f.Run());
  EXPECT_EQ(f.Elements()[0], kGiDirectLightDefault);
}

TEST(GiSolveStep, DirectLightPassHalvesAndRefusals) {
  PassFixture f(1);
  f.sun = Sun(0.5f);
  ASSERT_TRUE(f.Run());
  uint16_t halves[4];
  std::memcpy(halves, f.buffer.data() + 8, 8);
  EXPECT_NEAR(_mm_cvtss_f32(GiHalvesToFloats(uint64_t{halves[0]})), 0.5f, 2e-3f);

  ScopedReportCapture reports;
  f.buffer[kGiInputBufferFormatWord] = 2;
  EXPECT_FALSE(f.Run());
  f.buffer[kGiInputBufferFormatWord] = 0;
  EXPECT_FALSE(DirectLightInputPass(f.record, f.scratch.data(), 16));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
  float ms = 0;
  EXPECT_FALSE(TimedSolve(&f.record, nullptr, 0, &ms));
}

struct ComposeFixture {
  ComposeFixture() {
    maps[0] = {2, 0, in0, 0};
    maps[1] = {2, 0, in1, 0};
    output = {2, 0, out, 0};
    extra = {2, 0, opt, 0};
    record.texelCount = 2;
    record.systemData = &data;
    record.inputs = maps;
    record.inputCount = 2;
    record.output = &output;
    record.packedColours = colours;
    record.values = values;
    for (float& s : record.scale) s = 2.0f;
  }
  float in0[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  float in1[8] = {1, 0, 1, 0, 1, 1, 1, 1};
  float opt[8] = {4, 4, 4, 4, 8, 8, 8, 8};
  float out[8] = {};
  GiComposeMap maps[2];
  GiComposeMap output;
  GiComposeMap extra;
  // Texel 0: full white; texel 1: half red (128 / 255) only.
  uint32_t colours[2] = {0xFFFFFFFFu, 0x00000080u};
  uint16_t values[4] = {0x3800, 0x0000, 0x3C00, 0x0000};  // 0.5, 0; 1, 0
  int data = 0;
  GiCompositionRecord record{};
};

TEST(GiSolveStep, ComposeOutputs) {
  ComposeFixture f;
  float ms = -2;
  ASSERT_TRUE(ComposeOutputs(f.record, &ms));
  EXPECT_GE(ms, 0.0f);
  EXPECT_EQ(f.output.updated, 1);
  // (sum of inputs) x albedo^2 x scale.
  const float expected0[4] = {4, 4, 8, 8};
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(f.out[c], expected0[c]) << c;
  const double red = (128.0 / 255.0) * (128.0 / 255.0);
  EXPECT_NEAR(f.out[4], 2.0 * red, 1e-6);
  EXPECT_EQ(f.out[5], 0.0f);

  // The first optional map weighted by the first half value; the colour record scales everything.
  f.record.optional[0] = &f.extra;
  const float colour[4] = {1, 1, 1, 0.5f};
  f.record.colourRecord = colour;
  EXPECT_EQ(GiChooseComposeKernel(f.record), 3);
  ASSERT_TRUE(ComposeOutputs(f.record, &ms));
  EXPECT_FLOAT_EQ(f.out[0], (2 + 4 * 0.5f) * 2);
  EXPECT_FLOAT_EQ(f.out[3], (4 + 4 * 0.5f) * 0.5f * 2);
  EXPECT_NEAR(f.out[5], 8 * 1.0 * 2, 1e-6);

  // A map of another texel count: one report and false.
  ScopedReportCapture reports;
  f.maps[1].texelCount = 3;
  EXPECT_FALSE(ComposeOutputs(f.record, &ms));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  f.maps[1].texelCount = 2;
  f.record.values = nullptr;
  EXPECT_FALSE(ComposeOutputs(f.record, &ms));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
}

TEST(GiSolveStep, KernelChoiceTable) {
  ComposeFixture f;
  const float colour[4] = {1, 1, 1, 1};
  const int expected[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  for (int row = 0; row < 4; ++row) {
    f.record.optional[0] = row == 0 || row == 1 ? &f.extra : nullptr;
    f.record.optional[1] = row == 0 || row == 2 ? &f.extra : nullptr;
    for (int withColour = 0; withColour < 2; ++withColour) {
      f.record.colourRecord = withColour == 0 ? colour : nullptr;
      EXPECT_EQ(GiChooseComposeKernel(f.record), expected[row][withColour]) << row << " " << withColour;
    }
  }
}

// A table-5 light holder whose data block is the sun's description.
GiKeyedDataHolder* NewSunLight(float red) {
  void* block = GiAllocate(sizeof(GiKeyedDataHolder), 16, __FILE__, __LINE__, "test");
  auto* light = new (block) GiKeyedDataHolder();
  light->copy = static_cast<uint8_t*>(GiAllocate(sizeof(GiLightSource), 16, __FILE__, __LINE__, "test"));
  new (light->copy) GiLightSource(Sun(red));
  light->capacity = sizeof(GiLightSource);
  return light;
}

// An object's lighting over the fixture's samples, inside bounds that hold them, into its buffer.
GiObjectLighting LightingOver(PassFixture& pass) {
  GiObjectLighting lighting{};
  lighting.samples = pass.table;
  for (int i = 0; i < 3; ++i) {
    lighting.boundsMin[i] = -1.0f;
    lighting.boundsMax[i] = 5.0f;
  }
  lighting.inputBuffers[0] = pass.buffer.data();
  return lighting;
}

class StepSystem : public GiRuntimeSystem {
 public:
  StepSystem() : GiRuntimeSystem(0) { key.bytes[0] = 4; }
  void Release() override {}
  void ApplyLight(const void*, int32_t index) override { appliedLights.push_back(index); }
  std::vector<int32_t> appliedLights;
};

TEST(GiSolveStep, OneSystemStep) {
  ScopedCountingAllocator memory;
  GiStatistics statistics;
  GiRuntimeScheduler scheduler(0, 0, 0, 0, 0, 0, &statistics, nullptr, nullptr, nullptr, 0, 0);
  PassFixture pass(0);
  ComposeFixture compose;
  StepSystem system;
  int results[2];
  GiObjectLighting lighting = LightingOver(pass);
  lighting.composition = &compose.record;
  lighting.results[0] = &results[0];
  lighting.results[1] = &results[1];
  system.lighting = &lighting;
  system.flags = kGiSystemFlagInserted;
  const int solveData = 0;
  system.sharedData = &solveData;

  // The sun as a table-5 light whose data block is its description.
  GiKeyedDataHolder* light = NewSunLight(3.0f);
  GiHashKey lightKey{};
  lightKey.bytes[0] = 9;
  ASSERT_TRUE(scheduler.keyedTables[5].Insert(lightKey, light));
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));

  SolveSystem(scheduler, &system, 0);
  EXPECT_NEAR(pass.Elements()[0], 3.0f, 2e-3f);
  EXPECT_EQ(compose.output.updated, 1);
  EXPECT_EQ(lighting.results[0], &results[1]);
  EXPECT_EQ(system.flags & kGiSystemFlagInserted, 0u);
  GiStatistics::Figures figures;
  ASSERT_TRUE(statistics.KeyedChannel(1, system.key, kGiSystemStatisticWorkEstimate, &figures));
  EXPECT_EQ(figures.count, 1u);
  ASSERT_TRUE(statistics.KeyedChannel(1, system.key, kGiSystemStatisticSolve, &figures));
  // The step's light pass hands the system its one table-5 light and times it (channel 6).
  EXPECT_EQ(system.appliedLights, std::vector<int32_t>{0});
  ASSERT_TRUE(statistics.KeyedChannel(1, system.key, 6, &figures));
  EXPECT_EQ(figures.count, 1u);
  // The worker's scratch grew to what the pass needs, and keeps its size.
  GiUpdateScheduler::ScratchRecord* scratch = scheduler.scratchRecords.begin[0];
  EXPECT_GE(scratch->capacity, GiDirectLightScratchBytes(1));
  void* kept = scratch->block;
  SolveSystem(scheduler, &system, 0);
  EXPECT_EQ(scratch->block, kept);

  scheduler.keyedTables[5].Remove(lightKey);
  light->Release();
}

class LitTable3 : public GiRuntimeTable3Object {
 public:
  void ApplyLight(const void*, int32_t index) override { appliedLights.push_back(index); }
  std::vector<int32_t> appliedLights;
};

// The runtime path of a table-3 object: its light pass hands it the table-5 lights, timed under its
// data record's key (table-3 channel 3), then its direct light fills its input buffer.
TEST(GiSolveStep, TheRuntimePathOfATable3ObjectAppliesTheTable5LightsBeforeItsDirectLight) {
  ScopedCountingAllocator memory;
  GiSolverServices solvers{};
  solvers.isDataRecordValid = [](const void* data) { return data != nullptr; };
  GiInstallSolverServices(&solvers);
  {
    GiStatistics statistics;
    GiRuntimeScheduler scheduler(0, 0, 0, 0, 0, 0, &statistics, nullptr, nullptr, nullptr, 0, 0);
    scheduler.runtimePathEnabled = 1;
    PassFixture pass(0);
    GiObjectLighting lighting = LightingOver(pass);
    GiHashKey dataKey{};
    dataKey.bytes[0] = 6;
    LitTable3 object;
    object.lighting = &lighting;
    object.dataRecord = &dataKey;
    GiKeyedDataHolder* light = NewSunLight(3.0f);
    GiHashKey lightKey{};
    lightKey.bytes[0] = 9;
    ASSERT_TRUE(scheduler.keyedTables[5].Insert(lightKey, light));

    ChooseObjectExecutor(scheduler, &object, 0);
    EXPECT_EQ(object.appliedLights, std::vector<int32_t>{0});
    GiStatistics::Figures figures;
    ASSERT_TRUE(statistics.KeyedChannel(3, dataKey, 3, &figures));
    EXPECT_EQ(figures.count, 1u);
    EXPECT_NEAR(pass.Elements()[0], 3.0f, 2e-3f);

    scheduler.keyedTables[5].Remove(lightKey);
    light->Release();
  }
  GiInstallSolverServices(nullptr);
}

class SolvedInput : public GiSystemInput {
 public:
  const GiInputDescriptor* Descriptor() override { return &descriptor; }
  uint32_t Query(uint32_t, uint32_t) override { return 0; }
  void Bind(int32_t, GiDataObject*) override {}
  GiInputDescriptor descriptor;
};

// A system of two inputs, each with its own buffer, lit by one sun in table 5 of the scheduler.
struct TwoInputStep {
  TwoInputStep() {
    for (SolvedInput* input : {&first, &second}) {
      input->descriptor.needsSolve = 1;
      input->descriptor.kind = 5;
    }
    system.inputs[0] = &first;
    system.inputs[1] = &second;
    system.inputCount = 2;
    lighting.samples = one.table;
    for (int i = 0; i < 3; ++i) {
      lighting.boundsMin[i] = -1.0f;
      lighting.boundsMax[i] = 5.0f;
    }
    lighting.inputBuffers[0] = one.buffer.data();
    lighting.inputBuffers[1] = two.buffer.data();
    system.lighting = &lighting;
    inserted = scheduler.keyedTables[5].Insert(lightKey, light);
  }
  ~TwoInputStep() {
    scheduler.keyedTables[0].Remove(system.key);
    scheduler.keyedTables[5].Remove(lightKey);
    light->Release();
    system.inputCount = 0;
  }

  ScopedCountingAllocator memory;
  GiRuntimeScheduler scheduler{0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0};
  PassFixture one{0}, two{0};
  SolvedInput first, second;
  StepSystem system;
  GiObjectLighting lighting{};
  GiKeyedDataHolder* light = NewSunLight(1.5f);
  GiHashKey lightKey{};
  bool inserted = false;
};

// Only inputs that ask for a solve and have a buffer get light; a moved revision is a change.
TEST(GiSolveStep, EachInputThatAsksIsSolved) {
  TwoInputStep step;
  ASSERT_TRUE(step.inserted);
  ComposeFixture compose;
  step.first.revision = 3;
  step.second.descriptor.needsSolve = 0;
  step.lighting.revisions[0] = 3;
  step.lighting.composition = &compose.record;

  SolveSystem(step.scheduler, &step.system, 0);
  EXPECT_NEAR(step.one.Elements()[0], 1.5f, 2e-3f);
  EXPECT_EQ(step.two.Elements()[0], 0.0f);
  EXPECT_EQ(step.lighting.listHashes[1], 0u) << "an input that needs no solve is not passed over";
  // Nothing changed and the revision stayed: the composition still runs (there is one to run).
  EXPECT_EQ(compose.output.updated, 1);
  EXPECT_EQ(step.system.flags & kGiSystemFlagInserted, 0u);
  // A moved revision: the step counts a change and tells the scheduler (slot 62 marks the system).
  step.first.revision = 4;
  compose.output.updated = 0;
  SolveSystem(step.scheduler, &step.system, 0);
  EXPECT_EQ(step.lighting.revisions[0], 4u);
  EXPECT_EQ(compose.output.updated, 1);
}

// The input map gates the solve by input position: inserting a system gives each of its positions
// an every-cycle entry, a countdown of 0 stops that position, a positive one lasts its cycles.
TEST(GiSolveStep, TheInputMapSaysWhichInputPositionsAStepSolves) {
  TwoInputStep step;
  ASSERT_TRUE(step.inserted);
  GiRuntimeScheduler& scheduler = step.scheduler;
  GiSystem* inserted = &step.system;
  scheduler.InsertSystem(inserted);
  ASSERT_EQ(scheduler.keyedTables[0].Find(step.system.key), &step.system);
  ASSERT_EQ(scheduler.countdownMap.size(), 2u);
  EXPECT_EQ(scheduler.countdownMap.at(1), -1);

  // Lit again from zero each time: the pass skips a buffer whose list hash is unchanged.
  auto solve = [&] {
    for (PassFixture* pass : {&step.one, &step.two}) std::fill(pass->buffer.begin() + 8, pass->buffer.end(), 0u);
    step.lighting.listHashes[0] = step.lighting.listHashes[1] = 0;
    SolveSystem(scheduler, &step.system, 0);
    return std::vector<bool>{step.one.Elements()[0] > 1.0f, step.two.Elements()[0] > 1.0f};
  };
  EXPECT_EQ(solve(), (std::vector<bool>{true, true}));
  scheduler.SetCountdown(1, 0);
  EXPECT_EQ(solve(), (std::vector<bool>{true, false}));
  scheduler.SetCountdown(1, 1);
  EXPECT_EQ(solve(), (std::vector<bool>{true, true}));
  scheduler.DecrementCountdowns();  // what a finished cycle does
  EXPECT_EQ(scheduler.countdownMap.at(1), 0);
  EXPECT_EQ(solve(), (std::vector<bool>{true, false}));
  EXPECT_EQ(scheduler.countdownMap.at(0), -1) << "an every-cycle entry is never consumed";
  scheduler.SetCountdown(0, 0);
  scheduler.SetCountdown(1, -1);
  EXPECT_EQ(solve(), (std::vector<bool>{false, true}));
  // Ten positions asked over the five steps; three were held back.
  EXPECT_EQ(scheduler.inputSolves.load(), 7);
  EXPECT_EQ(scheduler.heldInputs.load(), 3);
  // An insertion leaves the countdowns already set alone.
  scheduler.InsertSystem(inserted);
  EXPECT_EQ(scheduler.countdownMap.at(0), 0);
  // An input handed over after the insertion reaches the map when the cycle collects the system.
  step.system.inputs[2] = &step.second;
  step.system.inputCount = 3;
  EXPECT_EQ(scheduler.countdownMap.count(2), 0u);
  scheduler.CollectPrimaryWork();
  EXPECT_EQ(scheduler.countdownMap.at(2), -1);
}

// A cube map of one item with one sample (face 0, column 1, row 1 of a face size of 2) that reads a
// 1 x 1 texture of white halves and sees through to texel 0 of its item's point state.
struct CubeMapStep {
  static constexpr uint16_t kOne = 0x3C00;
  CubeMapStep() {
    cube.slots[1] = {samples.data(), 0, int32_t(samples.size()), kGiDataKindSi, 0};
    for (uint16_t& value : texels) value = kOne;
    texture = {1, 1, 8, texels, 0, 0, 1.0f};
    textures[0] = &texture;
    pass.request.Reset();
    pass.request.inputTextures = textures;
    for (int f = 0; f < 6; ++f) pass.request.faces[f] = faces[f];
    pass.pointStates = states;
    pass.neededTexels = &needed;
    pass.itemCount = 1;
    object.key = GiTestKey(7);
    object.data = &cube;
    object.cubeMap = &pass;
    object.updateCountdown = -1;
    object.compiledData = bytes;
    // The point state of one element, its texel (0.25, 0.5, 0.75).
    GiIwPointState::Initialize(reinterpret_cast<GiIwPointState*>(state), itemKey, 1, 0, 0, 0);
    const float lit[4] = {0.25f, 0.5f, 0.75f, 0.0f};
    std::memcpy(state + 64, lit, sizeof lit);
    system.key = itemKey;
    system.compiledData = state;
  }
  ~CubeMapStep() {
    object.compiledData = nullptr;
    system.compiledData = nullptr;
  }
  // The face texel the sample writes.
  std::vector<uint16_t> Written() const { return {faces[0] + 12, faces[0] + 16}; }

  GiHashKey itemKey = GiTestKey(5);
  std::vector<uint8_t> samples = gi_fixtures::OneSampleCubeData(itemKey);
  GiScObject cube{};
  uint16_t texels[4];
  CubeInputTexture texture{};
  const CubeInputTexture* textures[1] = {};
  uint16_t faces[6][16] = {};
  alignas(16) uint8_t state[256] = {};
  const GiIwPointState* states[1] = {};
  int32_t needed = 1;
  uint8_t bytes[2] = {255, 0};  // wholly transparent: the sample shows the point it sees through
  GiCubeMapPass pass;
  GiRuntimeTable3Object object;
  StepSystem system;
};

// Each update runs every cube map's pass once the object work is done: the sample sees through to
// the point state of its item's system; a state with fewer texels than the item's samples see
// through to is not taken (nothing is blended, so the sample keeps its texture's white).
TEST(GiSolveStep, EachUpdateRunsTheCubeMapsPassThroughTheirItemsPointStates) {
  ScopedCountingAllocator memory;
  GiInstallCubeMapKernels();
  {
    GiStatistics statistics;
    GiRuntimeScheduler scheduler(0, 0, 0, 0, 0, 0, &statistics, nullptr, nullptr, nullptr, 0, 0);
    CubeMapStep step;
    ASSERT_TRUE(scheduler.keyedTables[kGiTableSystems].Insert(step.system.key, &step.system));
    ASSERT_TRUE(scheduler.keyedTables[kGiTableTable3].Insert(step.object.key, &step.object));
    scheduler.Update();
    EXPECT_EQ(step.Written(), (std::vector<uint16_t>{0x3400, 0x3800, 0x3A00, CubeMapStep::kOne}));
    EXPECT_EQ(step.states[0], reinterpret_cast<const GiIwPointState*>(step.state));
    EXPECT_EQ(step.pass.written.load(), 1);
    EXPECT_EQ(scheduler.cubeMapPasses.load(), 1);

    step.needed = 2;
    scheduler.Update();
    EXPECT_EQ(step.Written(), (std::vector<uint16_t>(4, CubeMapStep::kOne)));
    EXPECT_EQ(step.states[0], nullptr);
    // Without its item's system the item has no point state either.
    step.needed = 1;
    scheduler.keyedTables[kGiTableSystems].Remove(step.system.key);
    scheduler.Update();
    EXPECT_EQ(step.states[0], nullptr);
    EXPECT_EQ(step.pass.passes.load(), 3);
    EXPECT_EQ(scheduler.cubeMapPasses.load(), 3);
    GiStatistics::Figures figures;
    ASSERT_TRUE(statistics.KeyedChannel(3, step.object.key, kGiCubeMapStatisticPass, &figures));
    EXPECT_EQ(figures.count, 3u);
    // A spent countdown leaves the cube map out of the cycle.
    step.object.updateCountdown = 0;
    scheduler.Update();
    EXPECT_EQ(scheduler.cubeMapPasses.load(), 3);
    scheduler.keyedTables[kGiTableTable3].Remove(step.object.key);
  }
  GiInstallCubeSamplingKernels(nullptr);
}

}  // namespace
