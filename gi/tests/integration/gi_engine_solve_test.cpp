// An engine system over the real runtime context: once its gather buffers are posted, the update
// cycle's solve writes its output memory, texel for texel what a plain scalar evaluation of the
// transfer blob gives, and its output set is marked changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/probes/gi_probe_directions.h"
#include "gi/data/solve/gi_runtime_solve_kernels.h"
#include "gi/integration/data/gi_transfer_blob_writer.h"
#include "gi/integration/gi_engine_context.h"
#include "gi/integration/gi_published_inputs.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_engine_solvers.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/scheduler/gi_executor_types.h"
#include "gi/runtime/scheduler/gi_executors.h"
#include "gi/tests/runtime/gi_scheduler_test_support.h"
#include "gi/tests/runtime/gi_test_support.h"
#include "gi/tests/runtime/gi_transfer_fixture.h"

namespace {

using namespace gi_transfer_test;

// Three channels of a shared-exponent texel (9-bit mantissas, exponent bias 15).
void DecodeSharedExponent(uint32_t texel, double (&rgb)[3]) {
  const int exponent = int(texel >> 27) - 15 - 9;
  for (int c = 0; c < 3; ++c) rgb[c] = std::ldexp(double((texel >> (9 * c)) & 0x1FF), exponent);
}

// One texel's colour: the sum over the row's inputs of weight nibble squared, times the input's
// scale over 4096, times the element's channel, over 225; negative sums are 0.
void ReferenceTexel(const std::vector<uint8_t>& row, const std::vector<uint16_t>& scales,
                    const std::vector<const float*>& elements, double (&rgb)[3]) {
  for (int c = 0; c < 3; ++c) {
    double sum = 0.0;
    for (size_t i = 0; i < scales.size(); ++i) {
      const int nibble = i % 2 == 0 ? (row[i / 2] & 0xF) : (row[i / 2] >> 4);
      sum += double(nibble * nibble) * (double(scales[i]) / 4096.0) * double(elements[i][c]);
    }
    rgb[c] = std::max(0.0, sum / 225.0);
  }
}

// A float source as the solve entry binds it: key byte id, its element count and its byte size.
std::vector<uint8_t> KeyedFloatSource(uint8_t id, const std::vector<float>& values) {
  std::vector<uint8_t> b = FloatSource(id, values);
  Put32(b, 20, static_cast<uint32_t>(b.size()));
  return b;
}

struct SolveScene {
  explicit SolveScene(uint8_t word = 7, uint8_t pair = 9) : wordId(word), pairId(pair) {}
  const uint8_t wordId, pairId;
  const std::vector<uint16_t> scales = {4096, 2048, 8192};
  const std::vector<uint32_t> elements = {1, 0, 0};
  const std::vector<std::vector<uint8_t>> rows = {{0x21, 0x03}, {0x10, 0x00}};
  // Texels (1, 0) and (2, 1) are solved from inputs 0 and 1 of the word source (key 7, two
  // elements) and input 2 of the pair source (key 9, one element).
  const std::vector<uint8_t> blob = [this] {
    GiTransferDescription d;
    d.width = 4;
    d.height = 2;
    d.sourceKeys = {GiTestKey(wordId), GiTestKey(pairId)};
    d.sourceValues = {1, 0};
    d.inputs = {{0, elements[0], scales[0]}, {0, elements[1], scales[1]}, {1, elements[2], scales[2]}};
    d.texels = {{1, 0, {1, 2, 3}}, {2, 1, {0, 1, 0}}};
    return WriteCompactTransferBlob(d);
  }();
  std::vector<float> wordValues = {0.5f, 1.0f, 2.0f, 0.0f, 3.0f, 0.75f, 1.5f, 0.0f};
  std::vector<float> pairValues = {1.25f, 1.75f, 0.125f, 0.0f};

  int32_t BlobBytes() const { return static_cast<int32_t>(blob.size()); }
  // The expected 4 x 2 image: texel index to colour (untouched texels stay 0).
  std::vector<std::array<double, 3>> Expected() const {
    std::vector<std::array<double, 3>> image(8, {0.0, 0.0, 0.0});
    const float* word = wordValues.data();
    const std::vector<const float*> inputs = {word + 4 * elements[0], word + 4 * elements[1],
                                              pairValues.data() + 4 * elements[2]};
    const int solved[2] = {1, 2 + 4};
    for (int r = 0; r < 2; ++r) {
      double rgb[3];
      ReferenceTexel(rows[r], scales, inputs, rgb);
      image[solved[r]] = {rgb[0], rgb[1], rgb[2]};
    }
    return image;
  }
};

void ExpectImage(const std::vector<uint32_t>& texels, const std::vector<std::array<double, 3>>& expected) {
  for (size_t t = 0; t < texels.size(); ++t) {
    double rgb[3];
    DecodeSharedExponent(texels[t], rgb);
    const double peak = std::max({expected[t][0], expected[t][1], expected[t][2]});
    for (int c = 0; c < 3; ++c) {
      // Nine mantissa bits under the peak's exponent: within one step of it.
      EXPECT_NEAR(rgb[c], expected[t][c], peak / 256.0 + 1e-9) << "texel " << t << " channel " << c;
    }
  }
}

// The runtime's allocator with the engine's solver table and the runtime's solve kernels, for a
// test's scope.
class ScopedEngineSolves {
 public:
  ScopedEngineSolves() {
    GiSetAllocator(&allocator_);
    GiInstallSolverServices(&GiEngineSolverServices());
    GiInstallSystemSolveKernels(&GiRuntimeSystemSolveKernels());
  }
  ~ScopedEngineSolves() {
    GiInstallSolverServices(nullptr);
    GiInstallSystemSolveKernels(nullptr);
    GiSetAllocator(nullptr);
  }
  ScopedEngineSolves(const ScopedEngineSolves&) = delete;
  ScopedEngineSolves& operator=(const ScopedEngineSolves&) = delete;

 private:
  DefaultGiAllocator allocator_;
};

// An engine system of key byte 0x31 over the scene's transfer, solving into texels (4 x 2, format
// RGB9E5) with blockChange as its change accumulators; null when refused.
GiEngineSystem* NewSceneSystem(GiEngineContext* context, GiIwObject& iw, const SolveScene& scene,
                               std::vector<uint32_t>& texels, std::vector<float>& blockChange,
                               uint8_t keyByte = 0x31) {
  iw.key.bytes[0] = keyByte;
  auto* system = static_cast<GiEngineSystem*>(context->CreateSystem(&iw, nullptr, 1));
  if (system == nullptr) return nullptr;
  GiSolveTarget target;
  target.format = static_cast<int32_t>(GiTexelFormat::Rgb9E5);
  target.pitch = 4;
  target.mainOutput = texels.data();
  target.blockChange = blockChange.data();
  if (!system->BindSolve(scene.blob.data(), scene.BlobBytes(), target)) {
    system->Release();
    return nullptr;
  }
  return system;
}

TEST(GiEngineSolveTest, PostedGatherBuffersAreSolvedIntoTheSystemsOutputMemory) {
  ScopedEngineSolves solves;
  SolveScene scene;
  std::vector<uint8_t> word = KeyedFloatSource(7, scene.wordValues), pair = KeyedFloatSource(9, scene.pairValues);
  std::vector<uint32_t> texels(8, 0);
  std::vector<float> blockChange = {0.0f, 0.0f};
  GiOutputTextureSet set;
  {
    GiEngineContext* context = CreateGiRuntimeContext(GiManagerSettings{});
    ASSERT_NE(context, nullptr);
    GiIwObject iw{};
    GiEngineSystem* engineSystem = NewSceneSystem(context, iw, scene, texels, blockChange);
    ASSERT_NE(engineSystem, nullptr);
    engineSystem->AssignOutputSet(&set);
    ASSERT_TRUE(context->AddSystem(engineSystem));

    // No gather buffers yet: the solve is refused and the memory keeps its zeros.
    context->Update();
    context->Synchronize();
    EXPECT_EQ(texels, std::vector<uint32_t>(8, 0));
    set.changed[0].store(0);

    ASSERT_TRUE(context->PostSystemInputs(iw.key, word.data(), pair.data()));
    context->Update();
    context->Synchronize();
    ExpectImage(texels, scene.Expected());
    EXPECT_NE(texels[1], 0u);
    EXPECT_TRUE(engineSystem->solveInput.mainValid);
    EXPECT_EQ(set.changed[0].exchange(0), 1);

    // New gather values posted in place of the old ones are solved on the next step.
    scene.wordValues[4] = 6.0f;
    scene.pairValues[2] = 2.5f;
    std::vector<uint8_t> word2 = KeyedFloatSource(7, scene.wordValues), pair2 = KeyedFloatSource(9, scene.pairValues);
    ASSERT_TRUE(context->PostSystemInputs(iw.key, word2.data(), pair2.data()));
    context->Update();
    context->Synchronize();
    ExpectImage(texels, scene.Expected());
    EXPECT_EQ(set.changed[0].exchange(0), 1);

    // A pair buffer under another key than the transfer's table names is refused by the solve
    // entry with one report; the memory keeps the last solve.
    const std::vector<uint32_t> solved = texels;
    std::vector<uint8_t> stranger = KeyedFloatSource(8, {9.0f, 9.0f, 9.0f, 0.0f});
    {
      ReportCapture reports;
      ASSERT_TRUE(context->PostSystemInputs(iw.key, word2.data(), stranger.data()));
      context->Update();
      context->Synchronize();
      EXPECT_EQ(reports.Count(), 1);
    }
    EXPECT_EQ(texels, solved);

    context->RemoveSystem(iw.key, 0);
    context->Destroy();
  }
  EXPECT_EQ(set.referenceCount.load(), 0);
}

// The manager binds a system to its stored transfer only when the blob is one over the system's
// size and its gather outputs; a placeholder stays unsolved without a report, a transfer reading
// past its outputs is refused with one.
TEST(GiEngineSolveTest, TheManagerBindsAStoredTransferToTheSystemsTexels) {
  ScopedEngineSolves solves;
  ReportCapture reports;
  {
    GiEngineManager manager;
    manager.RecreateRuntime();
    ASSERT_NE(manager.runtime, nullptr);
    // The gather outputs as posted: keyed, word entries of 4 bytes, pair entries of 8. A word output
    // of an element format without texels binds as absent (zero vectors); the pair output holds
    // halves and binds by its key and its one stored texel.
    SolveScene scene;
    scene.wordValues.assign(8, 0.0f);
    std::vector<uint8_t> word(32 + 2 * 4, 0), pair(32 + 8, 0);
    Put32(word, 0, 7);
    Put32(word, 16, 2);
    Put32(word, 20, static_cast<uint32_t>(word.size()));
    Put32(word, 28, 2);
    Put32(pair, 0, 9);
    Put32(pair, 16, 1);
    Put32(pair, 20, static_cast<uint32_t>(pair.size()));
    Put32(pair, 28, 1);
    Put16(pair, 32, 0x3D00);  // 1.25, 1.75, 0.125, 0
    Put16(pair, 34, 0x3F00);
    Put16(pair, 36, 0x3000);
    // Four-float elements do not fit in 4-byte word entries.
    std::vector<uint8_t> shortWord = FloatSource(7, {1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f});
    std::vector<uint8_t> placeholder(64, 0);
    placeholder[8] = 1;  // one block, one source
    placeholder[12] = 1;
    std::vector<uint32_t> texels(8, 0);
    GiIwObject iw{};
    iw.key.bytes[0] = 0x42;
    GiSgObject sg{};
    sg.key = iw.key;
    sg.width = 4;
    sg.height = 2;
    GiSystem* system = manager.runtime->CreateSystem(&iw, nullptr, 1);
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(manager.runtime->AddSystem(system));
    auto* engineSystem = static_cast<GiEngineSystem*>(system);
    const auto entryOver = [&](std::vector<uint8_t>& blob, std::vector<uint8_t>& wordOutput) {
      GiSystemData entry;
      entry.blob = blob.data();
      entry.blobByteSize = static_cast<int32_t>(blob.size());
      entry.sgObject = &sg;
      entry.wordOutput = reinterpret_cast<GiIwOutputRecord*>(wordOutput.data());
      entry.pairOutput = reinterpret_cast<GiIwOutputRecord*>(pair.data());
      return entry;
    };
    std::vector<uint8_t> blob = scene.blob;
    GiSystemData placeholderEntry = entryOver(placeholder, word);
    EXPECT_FALSE(manager.BindSystemSolve(placeholderEntry, engineSystem, texels.data(), 4));
    EXPECT_EQ(reports.Count(), 0);
    GiSystemData shortEntry = entryOver(blob, shortWord);
    EXPECT_FALSE(manager.BindSystemSolve(shortEntry, engineSystem, texels.data(), 4));
    EXPECT_EQ(reports.Count(), 1);
    EXPECT_EQ(engineSystem->inputCount, 0);

    GiSystemData entry = entryOver(blob, word);
    ASSERT_TRUE(manager.BindSystemSolve(entry, engineSystem, texels.data(), 4));
    ASSERT_TRUE(manager.runtime->PostSystemInputs(iw.key, word.data(), pair.data()));
    manager.runtime->Update();
    manager.runtime->Synchronize();
    ExpectImage(texels, scene.Expected());
    EXPECT_NE(texels[1], 0u);
    manager.runtime->RemoveSystem(iw.key, 0);
  }
}

// A transfer written from a description passes the loader's check over its sources and solves,
// texel for texel, to the sums of its squared weights and scales over their elements (inputs of
// both sources, an odd input count, a texel of one input); a description the block's fields cannot
// hold gives no bytes.
TEST(GiEngineSolveTest, AWrittenTransferSolvesToItsWeightedSums) {
  GiTransferDescription d;
  d.width = 4;
  d.height = 2;
  d.sourceKeys.resize(2);
  d.inputs = {{0, 1, 4096}, {1, 0, 2048}, {1, 1, 1000}};
  d.texels = {{0, 0, {3, 15, 7}}, {3, 1, {0, 5, 15}}, {2, 0, {1, 0, 0}}};
  const std::vector<uint8_t> blob = WriteCompactTransferBlob(d);
  ASSERT_FALSE(blob.empty());
  const std::vector<float> wordValues = {9, 9, 9, 0, 0.5f, 1.0f, 2.0f, 0};
  const std::vector<float> pairValues = {1.25f, 0.5f, 0.25f, 0, 3.0f, 0.75f, 1.5f, 0};
  const std::vector<uint8_t> word = FloatSource(7, wordValues), pair = FloatSource(9, pairValues);
  const uint8_t* const sources[2] = {word.data(), pair.data()};
  const uint64_t bytes[2] = {word.size(), pair.size()};
  ASSERT_TRUE(ValidateTransferData(blob.data(), blob.size(), 4, sources, bytes, 2));

  std::vector<uint32_t> texels(8, 0);
  std::vector<float> change(2, 0.0f);
  GiSolveTarget target;
  target.format = static_cast<int32_t>(GiTexelFormat::Rgb9E5);
  target.pitch = 4;
  target.mainOutput = texels.data();
  target.blockChange = change.data();
  alignas(16) float scratch[64] = {};
  ASSERT_LE(CompactSolveScratchBytes(blob.data(), 0), sizeof scratch);
  int32_t computed = 0;
  ASSERT_TRUE(SolveOutputsCompact(target, blob.data(), sources, scratch, &computed));
  EXPECT_EQ(computed, 3);
  std::vector<std::array<double, 3>> expected(8, {0.0, 0.0, 0.0});
  const float* elements[3] = {&wordValues[4], &pairValues[0], &pairValues[4]};
  for (const GiTransferTexel& t : d.texels) {
    for (size_t i = 0; i < d.inputs.size(); ++i) {
      const double share = double(t.weights[i] * t.weights[i]) / 225.0 * d.inputs[i].scale / 4096.0;
      for (int c = 0; c < 3; ++c) expected[t.x + 4 * t.y][c] += share * elements[i][c];
    }
  }
  ExpectImage(texels, expected);

  const auto broken = [&](auto change) {
    GiTransferDescription copy = d;
    change(copy);
    return WriteCompactTransferBlob(copy).empty();
  };
  EXPECT_TRUE(broken([](GiTransferDescription& c) { c.texels[0].weights[1] = 16; }));
  EXPECT_TRUE(broken([](GiTransferDescription& c) { c.texels[1].x = 4; }));
  EXPECT_TRUE(broken([](GiTransferDescription& c) { c.texels[2].weights.pop_back(); }));
  EXPECT_TRUE(broken([](GiTransferDescription& c) { std::swap(c.inputs[0], c.inputs[2]); }));
  EXPECT_TRUE(broken([](GiTransferDescription& c) { c.inputs[2].source = 2; }));
  EXPECT_TRUE(broken([](GiTransferDescription& c) { c.sourceValues = {1}; }));
}

// A probe set of the second section whose one sample reads the wildcard key: the executor resolves
// it to the fallback input, sizes the worker's block by the payload's input list and the engine's
// entries solve it (full step) and add the inputs' change to the volume's accumulator (other steps).
class VolumeOfTest : public GiVolume {
 public:
  void Release() override { delete this; }
};
const uint8_t* gFallback = nullptr;
bool ResolveToFallback(const GiShObject*, bool, const uint32_t*, int32_t, const uint8_t** sources, int32_t capacity,
                       const uint8_t** fallback) {
  for (int32_t s = 0; s < capacity; ++s) sources[s] = nullptr;
  *fallback = gFallback;
  return true;
}
bool AllCurrent(const uint8_t* const*, int32_t, const void*) { return true; }
// The engine's solvers with the fallback resolver and sources that are always current.
void InstallEngineSolversOverTheFallback() {
  GiSolverServices services = GiEngineSolverServices();
  services.resolveVolumeSources = ResolveToFallback;
  services.areSourcesCurrent = AllCurrent;
  GiInstallSolverServices(&services);
}

// One group of one probe with one sample at texel 1 of the wildcard input.
struct WildcardProbeSet {
  static constexpr uint8_t d = 41, v = 11;
  static constexpr uint16_t weight = 30000;
  const float colour[4] = {0.5f, 2.0f, 3.0f, 0.25f};
  std::vector<uint8_t> fallback = std::vector<uint8_t>(GiTexelBufferSize(3, 0));
  GiProbeGroupSamples samples;
  GiWrittenObject<GiShObject, 5> set;

  WildcardProbeSet() {
    GiTexelBuffer::Initialize(fallback.data(), kGiCubeOutputKey, 3, 0);
    Put32(fallback, kGiTexelBufferByteSize, uint32_t(fallback.size()));
    std::memcpy(fallback.data() + 32 + 16, colour, 16);
    gFallback = fallback.data();
    samples.weights = {weight};
    samples.texelIndices = {1};
    samples.sampleCounts = {1};
    samples.changeWeights = {1000};
    samples.visibility = {v};
    samples.directions = {d};
    samples.outputIndices = {0};
    GiShBlobDescription description;
    description.elements = {{1, 1, 1, 0, false, &samples}};
    description.keys = {kGiCubeOutputKey};
    description.values = {2};
    set.Attach(1, WriteShBlob(kGiDataKindShSecond, description, false), kGiDataKindShSecond);
  }
  // A volume over the set: one L1 probe into out (12 floats), with the given accumulators.
  GiVolume* NewVolume(float* out, float* accumulators) {
    GiVolume* volume = new VolumeOfTest();
    volume->data = &set.object;
    volume->coefficients = 4;
    volume->stride = 12;
    volume->probeCount = 1;
    volume->floatOutput = out;
    volume->changeAccumulators = accumulators;
    return volume;
  }
};

TEST(GiEngineSolveTest, SecondSectionVolumeSolvesItsProbeSetThroughTheFallbackInput) {
  ScopedCountingAllocator counting;
  InstallEngineSolversOverTheFallback();
  WildcardProbeSet probes;
  const uint8_t d = probes.d, v = probes.v;
  const uint16_t weight = probes.weight;
  const float* colour = probes.colour;
  {
    RecordingScheduler scheduler(nullptr);
    scheduler.executorParameters.gatherFromSecondSection = 1;
    alignas(16) float out[12] = {};
    float accumulators[2] = {0.0f, 0.0f};
    GiVolume* volume = probes.NewVolume(out, accumulators);
    volume->cycleLength = 2;
    volume->changed = 1;
    UpdateVolume(scheduler, volume, 0);  // the full step
    EXPECT_EQ(volume->updated.load(), 1);
    const float* dir = GiProbeDirections().direction[d];
    const float t = weight * kSampleWeightScale, vv = float(v * v);
    const float l1[4] = {1.0f, 2.0f * dir[0], 2.0f * dir[1], 2.0f * dir[2]};
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[4 * c + k], vv * l1[k] * t * colour[c], 1e-6f) << c << k;
    }
    volume->changed = 1;
    UpdateVolume(scheduler, volume, 0);  // a continuation step: the status alpha by the change weight
    EXPECT_EQ(volume->pendingContinuation, 1);
    EXPECT_NEAR(accumulators[0], kSampleWeightScale * 1000.0f * colour[3], 1e-6f);
    volume->Release();
  }
  GiInstallSolverServices(nullptr);
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

}  // namespace

// A lit volume of the second section without accumulators is given a zeroed block of its probe
// set's size (one float per group and the hash word) once, which its continuation steps then add
// to, and which goes with the volume; an unlit one gets none.
TEST(GiEngineSolveTest, ALitSecondSectionVolumeIsGivenItsChangeAccumulators) {
  ScopedCountingAllocator counting;
  InstallEngineSolversOverTheFallback();
  WildcardProbeSet probes;
  {
    RecordingScheduler scheduler(nullptr);
    scheduler.executorParameters.gatherFromSecondSection = 1;
    alignas(16) float out[12] = {};
    const auto volumeOf = [&](float intensity) {
      GiVolume* volume = probes.NewVolume(out, nullptr);
      volume->cycleLength = 2;
      volume->changed = 1;
      volume->intensity = intensity;
      return volume;
    };
    GiVolume* unlit = volumeOf(0.0f);
    UpdateVolume(scheduler, unlit, 0);
    EXPECT_EQ(unlit->changeAccumulators, nullptr);
    unlit->Release();

    const size_t before = counting.allocator.allocations.size();
    GiVolume* lit = volumeOf(1.0f);
    UpdateVolume(scheduler, lit, 0);  // the full step
    ASSERT_NE(lit->changeAccumulators, nullptr);
    ASSERT_GT(counting.allocator.allocations.size(), before);
    const auto& block = counting.allocator.allocations[before];
    EXPECT_EQ(block.size, 16u);
    EXPECT_EQ(block.alignment, 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lit->changeAccumulators) % 16, 0u);
    const float* accumulators = lit->changeAccumulators;
    lit->changed = 1;
    UpdateVolume(scheduler, lit, 0);  // the continuation step adds to the same block
    EXPECT_EQ(lit->changeAccumulators, accumulators);
    EXPECT_NEAR(accumulators[0], kSampleWeightScale * 1000.0f * probes.colour[3], 1e-6f);
    lit->Release();
  }
  GiInstallSolverServices(nullptr);
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

// The engine's currency test through the executor: a volume with nothing pending is solved only when
// a present source's status texel says it changed; buffers without a status texel, or of a format
// without texels, count as current.
const uint8_t* gCurrencySource = nullptr;
bool ResolveToCurrencySource(const GiShObject*, bool, const uint32_t*, int32_t, const uint8_t** sources,
                             int32_t capacity, const uint8_t** fallback) {
  for (int32_t s = 0; s < capacity; ++s) sources[s] = gCurrencySource;
  *fallback = gFallback;
  return true;
}

TEST(GiEngineSolveTest, AVolumeIsSolvedWhenAPresentSourceSaysItChanged) {
  ScopedCountingAllocator counting;
  GiSolverServices services = GiEngineSolverServices();
  services.resolveVolumeSources = ResolveToCurrencySource;
  GiInstallSolverServices(&services);
  WildcardProbeSet probes;
  const auto buffer = [](int32_t texels, int32_t format, float statusAlpha) {
    std::vector<uint8_t> b(GiTexelBufferSize(texels, 0), 0);
    GiTexelBuffer::Initialize(b.data(), kGiCubeOutputKey, texels, format);
    Put32(b, kGiTexelBufferByteSize, uint32_t(b.size()));
    if (texels >= 2) std::memcpy(b.data() + 32 + 16 * size_t(texels - 2) + 12, &statusAlpha, 4);
    return b;
  };
  const struct {
    std::vector<uint8_t> source;
    bool solved;
  } cases[] = {
      {{}, false},                           // no source
      {buffer(3, 0, 0.0f), false},           // unchanged
      {buffer(3, 0, 1.0f), true},            // changed
      {buffer(1, 0, 1.0f), false},           // no status texel
      {buffer(3, 2, 1.0f), false},           // a format without texels
  };
  {
    RecordingScheduler scheduler(nullptr);
    scheduler.executorParameters.gatherFromSecondSection = 1;
    alignas(16) float out[12] = {};
    float accumulators[2] = {0.0f, 0.0f};
    for (const auto& c : cases) {
      gCurrencySource = c.source.empty() ? nullptr : c.source.data();
      GiVolume* volume = probes.NewVolume(out, accumulators);
      UpdateVolume(scheduler, volume, 0);
      EXPECT_EQ(volume->updated.load(), c.solved ? 1 : 0) << (&c - cases);
      volume->Release();
    }
  }
  gCurrencySource = nullptr;
  GiInstallSolverServices(nullptr);
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

// A probe set over the real runtime context: its payload names the two buffers a system takes (the
// word source, key 7, and the pair source, key 9). Until the system has taken them the set is not
// solved; then its SH are those of a plain loop over the payload; the same inputs taken again skip
// its group (the engine's threshold is above 0); inputs whose change says so are solved again.
namespace {

struct SystemLitProbeSet {
  static constexpr int kProbes = 2, kSamples = 3;
  GiProbeGroupSamples samples;
  GiWrittenObject<GiShObject, 5> set;

  explicit SystemLitProbeSet(uint8_t word = 7, uint8_t pair = 9, uint8_t setKey = 0x52)
      : SystemLitProbeSet(GiTestKey(word), GiTestKey(pair), {1, 0}, setKey) {}
  // Over any two source keys, with the element counts less one the set expects of them.
  SystemLitProbeSet(const GiHashKey& first, const GiHashKey& second, std::vector<uint32_t> values, uint8_t setKey) {
    samples.weights = {20000, 40000, 65535};
    samples.texelIndices = {1, 0, 0};  // texels 1 and 0 of key 7, texel 0 of key 9
    samples.sampleCounts = {2, 1};
    samples.changeWeights = {1000, 500};
    samples.visibility = {15, 7, 3, 10, 0, 15};
    samples.directions = {5, 100, 200, 17, 42, 255};
    samples.outputIndices = {1, 0};
    GiShBlobDescription description;
    description.elements = {{kProbes, kSamples, 2, 0, false, &samples}};
    description.keys = {first, second};
    description.values = values;
    set.object.key.bytes[0] = setKey;
    set.Attach(1, WriteShBlob(kGiDataKindShSecond, description, false), kGiDataKindShSecond);
  }

  // The 27 floats per probe record: per colour the DC term, then the eight L2 terms with their
  // band factors.
  std::vector<double> Expected(const std::vector<float>& word, const std::vector<float>& pair) const {
    std::vector<double> out(27 * kProbes, 0.0);
    const GiProbeDirectionTable& table = GiProbeDirections();
    const double norms[8] = {kShBand1Norm, kShBand1Norm, kShBand1Norm, kShBand2Norm,
                             kShBand2Norm, kShBand20Norm, kShBand2Norm, kShBand22Norm};
    for (int p = 0; p < kProbes; ++p) {
      double* record = out.data() + 27 * samples.outputIndices[size_t(p)];
      for (int s = 0; s < kSamples; ++s) {
        const float* texel = (s < 2 ? word.data() : pair.data()) + 4 * samples.texelIndices[size_t(s)];
        const double t = double(samples.weights[size_t(s)]) * double(kSampleWeightScale);
        const double v = samples.visibility[size_t(p * kSamples + s)];
        const uint8_t d = samples.directions[size_t(p * kSamples + s)];
        for (int c = 0; c < 3; ++c) {
          const double light = v * v * t * double(texel[c]);
          record[9 * c] += light;
          for (int k = 0; k < 8; ++k) record[9 * c + 1 + k] += light * double(table.l2[d][k]) * norms[k];
        }
      }
    }
    return out;
  }
};

void ExpectProbeRecords(const float* out, const std::vector<double>& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(out[i], expected[i], 1e-5 * std::max(1.0, std::fabs(expected[i]))) << "coefficient " << i;
  }
}

}  // namespace

TEST(GiEngineSolveTest, AProbeSetIsLitFromTheInputsItsSystemTookAndSkipsWhileTheyStay) {
  ScopedEngineSolves solves;
  SolveScene scene;
  SystemLitProbeSet probes;
  std::vector<uint8_t> word = KeyedFloatSource(7, scene.wordValues), pair = KeyedFloatSource(9, scene.pairValues);
  std::vector<uint32_t> texels(8, 0);
  std::vector<float> blockChange = {0.0f, 0.0f};
  alignas(16) float out[27 * SystemLitProbeSet::kProbes] = {};
  const auto zeroed = [&out] { return std::all_of(std::begin(out), std::end(out), [](float f) { return f == 0.0f; }); };
  {
    GiEngineContext* context = CreateGiRuntimeContext(GiManagerSettings{});
    ASSERT_NE(context, nullptr);
    GiIwObject iw{};
    GiEngineSystem* system = NewSceneSystem(context, iw, scene, texels, blockChange);
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(context->AddSystem(system));
    GiVolume* probeSet = context->CreateProbeSet(&probes.set.object.key, &probes.set.object,
                                                 SystemLitProbeSet::kProbes, kGiProbeCoefficients, out);
    ASSERT_NE(probeSet, nullptr);
    EXPECT_GT(probeSet->updateThreshold, 0.0f);
    ASSERT_TRUE(context->AddProbeSet(probeSet));

    // No system has taken buffers under the payload's keys: the set's sources are not resolved.
    context->Update();
    context->Synchronize();
    EXPECT_TRUE(zeroed());
    EXPECT_FALSE(GiTakeUpdatedFlag(probeSet));

    ASSERT_TRUE(context->PostSystemInputs(iw.key, word.data(), pair.data()));
    context->Update();
    context->Synchronize();
    EXPECT_NE(texels[1], 0u);  // the system solved from the same buffers
    EXPECT_TRUE(GiTakeUpdatedFlag(probeSet));
    ExpectProbeRecords(out, probes.Expected(scene.wordValues, scene.pairValues));

    // The same inputs taken again: the set is solved again, but its group's change stays under
    // the threshold and its probes keep what they had (here cleared, to see that nothing is written).
    std::fill(std::begin(out), std::end(out), 0.0f);
    std::vector<uint8_t> wordAgain = word;
    ASSERT_TRUE(context->PostSystemInputs(iw.key, wordAgain.data(), pair.data()));
    context->Update();
    context->Synchronize();
    EXPECT_TRUE(GiTakeUpdatedFlag(probeSet));
    EXPECT_TRUE(zeroed());

    // New word texels whose status (texel 0's alpha) says they changed: the group is solved.
    scene.wordValues = {0.25f, 4.0f, 1.0f, 1.0f, 2.0f, 0.5f, 3.0f, 0.0f};
    std::vector<uint8_t> word2 = KeyedFloatSource(7, scene.wordValues);
    ASSERT_TRUE(context->PostSystemInputs(iw.key, word2.data(), pair.data()));
    context->Update();
    context->Synchronize();
    ExpectProbeRecords(out, probes.Expected(scene.wordValues, scene.pairValues));

    context->RemoveProbeSet(probes.set.object.key);
    context->RemoveSystem(iw.key, 0);
    context->Destroy();
  }
}

TEST(GiEngineSolveTest, NewInputsOfOneSystemSolveOnlyTheProbeSetsThatReadThem) {
  ScopedEngineSolves solves;
  SolveScene sceneA, sceneB(20, 21);
  SystemLitProbeSet probesA, probesB(20, 21, 0x53);
  std::vector<uint8_t> wordA = KeyedFloatSource(7, sceneA.wordValues), pairA = KeyedFloatSource(9, sceneA.pairValues);
  std::vector<uint8_t> wordB = KeyedFloatSource(20, sceneB.wordValues), pairB = KeyedFloatSource(21, sceneB.pairValues);
  std::vector<uint32_t> texelsA(8, 0), texelsB(8, 0);
  std::vector<float> changeA = {0.0f, 0.0f}, changeB = {0.0f, 0.0f};
  alignas(16) float outA[27 * SystemLitProbeSet::kProbes] = {};
  alignas(16) float outB[27 * SystemLitProbeSet::kProbes] = {};
  GiEngineContext* context = CreateGiRuntimeContext(GiManagerSettings{});
  ASSERT_NE(context, nullptr);
  GiIwObject iwA{}, iwB{};
  GiEngineSystem* systemA = NewSceneSystem(context, iwA, sceneA, texelsA, changeA, 0x31);
  GiEngineSystem* systemB = NewSceneSystem(context, iwB, sceneB, texelsB, changeB, 0x32);
  ASSERT_NE(systemA, nullptr);
  ASSERT_NE(systemB, nullptr);
  ASSERT_TRUE(context->AddSystem(systemA));
  ASSERT_TRUE(context->AddSystem(systemB));
  GiVolume* setA = context->CreateProbeSet(&probesA.set.object.key, &probesA.set.object, SystemLitProbeSet::kProbes,
                                           kGiProbeCoefficients, outA);
  GiVolume* setB = context->CreateProbeSet(&probesB.set.object.key, &probesB.set.object, SystemLitProbeSet::kProbes,
                                           kGiProbeCoefficients, outB);
  ASSERT_TRUE(context->AddProbeSet(setA));
  ASSERT_TRUE(context->AddProbeSet(setB));

  ASSERT_TRUE(context->PostSystemInputs(iwA.key, wordA.data(), pairA.data()));
  ASSERT_TRUE(context->PostSystemInputs(iwB.key, wordB.data(), pairB.data()));
  context->Update();
  context->Synchronize();
  EXPECT_TRUE(GiTakeUpdatedFlag(setA));
  EXPECT_TRUE(GiTakeUpdatedFlag(setB));
  ExpectProbeRecords(outB, probesB.Expected(sceneB.wordValues, sceneB.pairValues));

  // Only A takes new buffers: A's set is solved from them, B's set is left as it is.
  sceneA.wordValues = {0.25f, 4.0f, 1.0f, 1.0f, 2.0f, 0.5f, 3.0f, 0.0f};
  std::vector<uint8_t> wordA2 = KeyedFloatSource(7, sceneA.wordValues);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(context->PostSystemInputs(iwA.key, wordA2.data(), pairA.data()));
    context->Update();
    context->Synchronize();
    EXPECT_TRUE(GiTakeUpdatedFlag(setA));
    EXPECT_FALSE(GiTakeUpdatedFlag(setB)) << "frame " << frame;
  }
  ExpectProbeRecords(outA, probesA.Expected(sceneA.wordValues, sceneA.pairValues));
  ExpectProbeRecords(outB, probesB.Expected(sceneB.wordValues, sceneB.pairValues));

  // New buffers for B reach B's set again.
  std::vector<uint8_t> wordB2 = KeyedFloatSource(20, sceneA.wordValues);
  ASSERT_TRUE(context->PostSystemInputs(iwB.key, wordB2.data(), pairB.data()));
  context->Update();
  context->Synchronize();
  EXPECT_TRUE(GiTakeUpdatedFlag(setB));
  ExpectProbeRecords(outB, probesB.Expected(sceneA.wordValues, sceneB.pairValues));

  context->RemoveProbeSet(probesA.set.object.key);
  context->RemoveProbeSet(probesB.set.object.key);
  context->RemoveSystem(iwA.key, 0);
  context->RemoveSystem(iwB.key, 0);
  context->Destroy();
}

TEST(GiEngineSolveTest, ACommittedSkyLightsTheProbeSetsThatReadTheWildcardKeyUntilItIsCleared) {
  ScopedEngineSolves solves;
  constexpr int32_t kFace = 8, kTexels = 6 * kFace * kFace;
  // The set expects the environment cube's stored texels (its levels and status texels with them).
  const uint32_t stored = uint32_t((GiCubeTexelBufferSize(kFace, 0) - kGiTexelBufferHeaderBytes) / 16);
  SystemLitProbeSet probes(kGiCubeOutputKey, kGiCubeOutputKey, {stored - 1, stored - 1}, 0x54);
  std::vector<float> sky(4 * size_t(kTexels));
  for (int32_t t = 0; t < kTexels; ++t) {
    const float texel[4] = {0.01f * float(t % 50), 0.5f, 0.002f * float(t), 1.0f};
    std::copy(texel, texel + 4, sky.begin() + 4 * t);
  }
  alignas(16) float out[27 * SystemLitProbeSet::kProbes] = {};
  GiEngineContext* context = CreateGiRuntimeContext(GiManagerSettings{});
  ASSERT_NE(context, nullptr);
  GiVolume* set = context->CreateProbeSet(&probes.set.object.key, &probes.set.object, SystemLitProbeSet::kProbes,
                                          kGiProbeCoefficients, out);
  ASSERT_TRUE(context->AddProbeSet(set));
  // Without a sky the wildcard input gives no light.
  context->Update();
  context->Synchronize();
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](float f) { return f == 0.0f; }));
  EXPECT_EQ(GiFindEnvironmentInput(), nullptr);

  context->SetSky(1, 2, kFace, sky.data());
  EXPECT_EQ(GiFindEnvironmentInput(), nullptr);  // staged until the commit
  context->CommitSky();
  const uint8_t* environment = GiFindEnvironmentInput();
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(GiTexelBuffer::Key(environment), kGiCubeOutputKey);
  EXPECT_EQ(GiTexelBuffer::ElementCount(environment), kTexels);
  context->Update();
  context->Synchronize();
  EXPECT_TRUE(GiTakeUpdatedFlag(set));
  ExpectProbeRecords(out, probes.Expected(sky, sky));

  // A brighter sky reaches the set at its commit.
  for (size_t i = 0; i < sky.size(); i += 4) sky[i + 1] = 2.0f;
  context->SetSky(1, 2, kFace, sky.data());
  context->CommitSky();
  context->Update();
  context->Synchronize();
  ExpectProbeRecords(out, probes.Expected(sky, sky));

  context->ClearSky(1, 2);
  context->CommitSky();
  EXPECT_EQ(GiFindEnvironmentInput(), nullptr);
  context->RemoveProbeSet(probes.set.object.key);
  context->Destroy();
}

// A first-section volume names its sources by its probe blob's identifiers: the null identifier is
// the fallback input (the environment cube), the wildcard key the environment cube too, any other
// key a buffer an active system took; one no active system carries leaves the volume unresolved.
TEST(GiEngineSolveTest, AFirstSectionVolumesSourcesAreItsProbeBlobsIdentifiers) {
  // A probe blob without probes: header, three 16-byte identifiers, the expected counts (padded to
  // 16 bytes) and three slots.
  alignas(16) uint8_t blob[96] = {};
  blob[12] = 3;  // source count
  GiHashKey unknown;
  unknown.bytes[0] = 0x77;
  std::memcpy(blob + 32, kGiCubeOutputKey.bytes, 16);
  std::memcpy(blob + 48, unknown.bytes, 16);
  GiShObject data{};
  data.slots[0].blob = blob;
  data.slots[0].byteSize = int32_t(sizeof blob);
  const GiSolverServices& services = GiEngineSolverServices();
  alignas(16) uint8_t environment[64] = {};
  GiPublishEnvironmentInput(environment);
  const uint8_t* sources[3] = {nullptr, nullptr, nullptr};
  const uint8_t* fallback = nullptr;
  // The third source's key is carried by no active system.
  EXPECT_FALSE(services.resolveVolumeSources(&data, false, nullptr, 0, sources, 3, &fallback));
  // A blob of two sources: the null identifier and the wildcard key.
  blob[12] = 2;
  EXPECT_TRUE(services.resolveVolumeSources(&data, false, nullptr, 0, sources, 2, &fallback));
  EXPECT_EQ(sources[0], nullptr);
  EXPECT_EQ(sources[1], environment);
  EXPECT_EQ(fallback, environment);
  // More sources than the caller has room for, or slots past the blob's end, resolve nothing.
  EXPECT_FALSE(services.resolveVolumeSources(&data, false, nullptr, 0, sources, 1, &fallback));
  data.slots[0].byteSize = 70;  // the two slots end at 72
  EXPECT_FALSE(services.resolveVolumeSources(&data, false, nullptr, 0, sources, 2, &fallback));
  GiPublishEnvironmentInput(nullptr);
}
