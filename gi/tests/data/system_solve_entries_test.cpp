/*
 * Drives the lightmap solve, lightmap change accumulation and cube map solve entry points with
 * stub kernels, so the checks cover kernel choice, input binding, refusals and floating-point
 * state rather than lighting results. The stubs and the profiling hooks write to two file-level
 * logs, which the fixture clears before each test. A typical test adjusts the prepared context or
 * system object, calls an entry point, then reads the logs, the input list and the captured error
 * reports. The last test runs outside the fixture, with no kernels installed.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/solve/gi_system_solve_entries.h"
#include "gi/data/solve/gi_system_solve_kernels.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/runtime/scheduler/gi_statistics.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Which kernel ran, with what.
struct KernelLog {
  // Indexed by the stubs' template argument: 0 to 3 are lightmap kernels, 4 and 5 cube kernels.
  int calls[6] = {};
  // Written by the lightmap stubs; the cube stubs leave it alone.
  uint32_t mxcsr = 0;
  const uint8_t* firstInput = nullptr;
};
KernelLog gLog;

// Returns 40 + K as its statistics, so the caller's output also identifies the kernel: kernel 2
// yields 42. The statistics pointer may be null.
template <int K>
bool LightmapKernel(const LightmapSolveContext&, const void*, const uint8_t* const* inputs, void*, int32_t* stats) {
  ++gLog.calls[K];
  gLog.mxcsr = _mm_getcsr();
  gLog.firstInput = inputs[0];
  if (stats != nullptr) *stats = 40 + K;
  return true;
}
template <int K>
bool CubeKernel(const void*, const CubeMapSolveContext&, void*, const uint8_t* const* inputs, int32_t*) {
  ++gLog.calls[K];
  gLog.firstInput = inputs[0];
  return true;
}

// Begin and end of the profiling zone, and the control word inside it.
struct ZoneLog {
  int begins = 0, ends = 0;
  uint32_t mxcsr = 0;
};
ZoneLog gZones;

class SystemSolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = {};
    gZones = {};
    // The position in this table must agree with each stub's K, because the tests take the index
    // in the log as the kernel that was chosen.
    const SystemSolveKernels kernels = {LightmapKernel<0>, LightmapKernel<1>, LightmapKernel<2>,
                                        LightmapKernel<3>, CubeKernel<4>,     CubeKernel<5>};
    GiInstallSystemSolveKernels(&kernels);
    // Copied before the hooks are replaced, so that TearDown can put the originals back through
    // the same reference.
    savedHooks = GiGetProfilingHooks();
    GiGetProfilingHooks().beginEvent = [](uint32_t, const GiProfilingBlock*, const GiProfilingBlock*, uint32_t) {
      ++gZones.begins;
      gZones.mxcsr = _mm_getcsr();
    };
    GiGetProfilingHooks().endEvent = [](uint32_t) { ++gZones.ends; };

    GiClusterBlobDescription d;
    d.clusters = {{1, 1, 2, 3, 0}, {1, 1, 1, 3, 0}};
    // The middle key is the wildcard: when entry 1 of the input list is null, the solve binds the
    // fallback buffer there.
    d.keys = {GiStepKey(1, 5), kGiCubeOutputKey, GiStepKey(3, 5)};
    d.values = {3, 7, 3};
    WriteSgHeader(&sg.object, GiStepKey(50, 5), 4, 4, 0, false);
    sg.Attach(0, WriteClusterBlob(kGiDataKindSg, d, false), kGiDataKindSg);
    d.secondValues = {1, 1, 1};
    WriteScHeader(&sc.object, GiStepKey(60, 5), 1, 1, false);
    sc.Attach(0, WriteClusterBlob(kGiDataKindSc, d, false), kGiDataKindSc);
    own = Buffer(kGiCubeOutputKey, 8);
    InitLightmapSolveContext(&lightmap);
    lightmap.system = &sg.object;
    lightmap.fallbackInput = reinterpret_cast<const GiTexelBuffer*>(own.data());
    lightmap.outputs[0] = outputTexels;
    lightmap.changeAccumulators = accumulators;
    InitCubeMapSolveContext(&cube);
    cube.system = &sc.object;
    cube.fallbackInput = lightmap.fallbackInput;
    // The six faces can share one buffer because the stub kernels write no texels. Each pointer
    // still has to be set, since a null face is refused.
    for (void*& face : cube.faces) face = outputTexels;
  }
  void TearDown() override {
    // Leaves no kernels behind in the process, which the absent-kernel test at the end depends on.
    GiInstallSystemSolveKernels(nullptr);
    GiGetProfilingHooks() = savedHooks;
  }
  // Builds a texel buffer under the given key. The size of the whole allocation goes into the
  // header's byte-size field after Initialize has run.
  static std::vector<uint8_t> Buffer(const GiHashKey& key, int32_t texels) {
    std::vector<uint8_t> buffer(GiTexelBufferSize(texels, 0));
    GiTexelBuffer::Initialize(buffer.data(), key, texels, 0);
    const int32_t bytes = int32_t(buffer.size());
    std::memcpy(buffer.data() + kGiTexelBufferByteSize, &bytes, 4);
    return buffer;
  }
  // Clears the whole array first, so a buffer bound by an earlier solve can't pass for a caller's
  // input. The solve writes its bindings into this same array, which is why tests inspect
  // inputList after a call. The list may hold at most 32 entries.
  const uint8_t** Inputs(std::vector<const uint8_t*> list) {
    for (const uint8_t*& entry : inputList) entry = nullptr;
    for (size_t i = 0; i < list.size(); ++i) inputList[i] = list[i];
    return inputList;
  }

  GiProfilingHooks savedHooks;
  GiWrittenObject<GiSgObject, 3> sg;
  GiWrittenObject<GiScObject, 2> sc;
  std::vector<uint8_t> own;
  alignas(16) uint8_t outputTexels[256] = {};
  float accumulators[2] = {0.5f, 0.75f};
  alignas(16) const uint8_t* inputList[32] = {};
  LightmapSolveContext lightmap;
  CubeMapSolveContext cube;
};

TEST_F(SystemSolveTest, LightmapKernelByVariantAndDirectionalOutputs) {
  struct Case {
    uint16_t variant;
    bool directional;
    int kernel;
  };
  // A nonzero variant picks the odd kernel of a pair, and a second output moves to the upper pair.
  // Variant 3 without directional output gives kernel 1, and variant 1 with it gives kernel 3.
  const Case cases[] = {{0, false, 0}, {3, false, 1}, {0, true, 2}, {1, true, 3}};
  sg.object.unconverted[0] = 1;  // directional data
  for (const Case& c : cases) {
    gLog = {};
    sg.object.slots[0].word2 = c.variant;
    lightmap.outputs[1] = c.directional ? outputTexels : nullptr;
    // The negative start value shows that a successful solve really writes the elapsed time.
    int32_t elapsed = -7, statistics = 0;
    EXPECT_EQ(SolveLightmapSystem(&lightmap, Inputs({nullptr, nullptr, nullptr}), &elapsed, &statistics), 1);
    EXPECT_EQ(gLog.calls[c.kernel], 1) << c.kernel;
    EXPECT_EQ(statistics, 40 + c.kernel);
    EXPECT_GE(elapsed, 0);
    EXPECT_NE(gLog.mxcsr & kGiMxcsrFlushToZero, 0u);
  }
  // The own buffer was bound in place of the wildcard entry.
  EXPECT_EQ(inputList[1], own.data());
}

TEST_F(SystemSolveTest, ChannelOrderIsCheckedOnlyWhereItMatters) {
  struct Case {
    uint32_t format;
    int32_t redFirst;
    bool directional;
    int32_t result;
  };
  // A redFirst of 2 is refused for format 2, but for format 4 only once a directional output is
  // present. Formats 3 and 7 are refused even with redFirst 0.
  const Case cases[] = {{2, 2, false, 0}, {4, 2, false, 1}, {6, 9, false, 1}, {4, 2, true, 0},
                        {0, 1, true, 1},  {3, 0, false, 0}, {7, 0, false, 0}};
  sg.object.unconverted[0] = 1;
  for (const Case& c : cases) {
    lightmap.outputFormat = c.format;
    lightmap.redFirst = c.redFirst;
    lightmap.outputs[1] = c.directional ? outputTexels : nullptr;
    // Scoped to one row, so each count covers that row's reports alone.
    ScopedReportCapture reports;
    int32_t elapsed = -7;
    EXPECT_EQ(SolveLightmapSystem(&lightmap, Inputs({}), &elapsed, nullptr), c.result) << c.format << c.redFirst;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), c.result == 0 ? 1u : 0u);
    if (c.result == 0) {
      EXPECT_EQ(elapsed, -7);
    }
  }
}

TEST_F(SystemSolveTest, DirectionalOutputWithoutDirectionalDataRestoresTheControlWord) {
  lightmap.outputs[1] = outputTexels;
  sg.object.unconverted[0] = 0;  // no directional data
  const uint32_t before = _mm_getcsr();
  // A caller's own control word (round toward zero) must come back, not the flush-to-zero one.
  _mm_setcsr((before & ~0x6000u) | 0x6000u);
  const uint32_t callers = _mm_getcsr();
  ScopedReportCapture reports;
  int32_t elapsed = -7;
  const int32_t result = SolveLightmapSystem(&lightmap, Inputs({}), &elapsed, nullptr);
  const uint32_t after = _mm_getcsr();
  // Restored before the expectations, so neither they nor later tests run with the altered
  // rounding mode.
  _mm_setcsr(before);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(after, callers);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  for (int k : gLog.calls) EXPECT_EQ(k, 0);
  EXPECT_EQ(gZones.begins, 1);  // refused inside the zone, with the state set
  EXPECT_EQ(gZones.ends, 1);
  EXPECT_NE(gZones.mxcsr & kGiMxcsrFlushToZero, 0u);
  EXPECT_EQ(elapsed, -7);
}

TEST_F(SystemSolveTest, RefusedInputsAndMissingArguments) {
  // This key matches none of the three in the system's table, so binding it to entry 0 must fail.
  auto wrong = Buffer(GiStepKey(9, 5), 4);
  ScopedReportCapture reports;
  EXPECT_EQ(SolveLightmapSystem(&lightmap, Inputs({wrong.data(), nullptr, nullptr}), nullptr, nullptr), 0);
  lightmap.changeAccumulators = nullptr;
  EXPECT_EQ(SolveLightmapSystem(&lightmap, Inputs({}), nullptr, nullptr), 0);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
  // Both refusals come before the profiling zone opens, unlike the missing directional data, which
  // is found inside it.
  EXPECT_EQ(gZones.begins, 0);
}

TEST_F(SystemSolveTest, ChangeAccumulation) {
  int32_t elapsed = -1, statistics = -1;
  ASSERT_TRUE(AccumulateLightmapChange(&lightmap, Inputs({nullptr, nullptr, nullptr}), &elapsed, &statistics));
  // The first call bound the own buffer to the wildcard entry; without a fallback that entry stays
  // null. Neither case may alter the accumulators.
  lightmap.fallbackInput = nullptr;
  ASSERT_TRUE(AccumulateLightmapChange(&lightmap, Inputs({nullptr, nullptr, nullptr}), &elapsed, &statistics));
  EXPECT_EQ(accumulators[0], 0.5f);  // own buffer and null inputs carry no change
  EXPECT_EQ(accumulators[1], 0.75f);
  EXPECT_EQ(statistics, 0);
  // One input's status alpha, by each cluster's change weight of that input (read from the blob).
  auto in0 = Buffer(GiStepKey(1, 5), 4);
  const float alpha = 2.0f;
  // Past the 32-byte header, the fourth float of texel 2: byte 32 + 32 + 12 = 76.
  std::memcpy(in0.data() + 32 + 16 * 2 + 12, &alpha, 4);
  const auto* blob = static_cast<const uint8_t*>(sg.object.slots[0].blob);
  float expected[2];
  // Finds the weight directly in the blob's bytes, so the expected value doesn't come from the
  // code under test. Cluster records are 32 bytes each and start at byte 32, and the offset stored
  // in a record counts from that record's own start.
  for (int j = 0; j < 2; ++j) {
    uint32_t offset;
    std::memcpy(&offset, blob + 32 + 32 * j + 16, 4);
    const uint32_t c = blob[32 + 32 * j + 8];
    const uint32_t data = 32 + 32 * j + offset;
    // Rounds up to 2 bytes, skips c 16-bit values, then rounds up to 4. With data = 99 and c = 3
    // that is 100, 106, then 108.
    const uint32_t words = ((((data + 1) & ~1u) + 2 * c) + 3) & ~3u;
    uint16_t weight;
    // Skips c four-byte words and reads the fourth 16-bit value after them; continuing the
    // example, at 108 + 12 + 6 = 126.
    std::memcpy(&weight, blob + words + 4 * c + 2 * 3, 2);
    // Has to be computed before the call, which adds to the accumulators in place.
    expected[j] = accumulators[j] + kSampleWeightScale * weight * alpha;
  }
  ASSERT_TRUE(AccumulateLightmapChange(&lightmap, Inputs({in0.data(), nullptr, nullptr}), &elapsed, &statistics));
  EXPECT_FLOAT_EQ(accumulators[0], expected[0]);
  EXPECT_FLOAT_EQ(accumulators[1], expected[1]);
}

TEST_F(SystemSolveTest, CubeMapSolve) {
  int32_t elapsed = -7;
  EXPECT_TRUE(SolveCubeMapSystem(&cube, Inputs({nullptr, nullptr, nullptr}), &elapsed, nullptr));
  EXPECT_EQ(gLog.calls[4], 1);
  EXPECT_EQ(gLog.firstInput, nullptr);
  EXPECT_EQ(inputList[1], own.data());
  // As with the lightmap variant, a nonzero value here selects the second cube kernel.
  sc.object.slots[0].word2 = 1;
  EXPECT_TRUE(SolveCubeMapSystem(&cube, Inputs({nullptr, nullptr, nullptr}), &elapsed, nullptr));
  EXPECT_EQ(gLog.calls[5], 1);
  EXPECT_EQ(gZones.begins, 2);
  EXPECT_EQ(gZones.ends, 2);

  // Starts after the two successful solves, so the final count of three belongs to the refusals
  // below: a missing face, an unsupported output format and a mismatched input key.
  ScopedReportCapture reports;
  cube.faces[3] = nullptr;
  elapsed = -7;
  EXPECT_FALSE(SolveCubeMapSystem(&cube, Inputs({}), &elapsed, nullptr));
  cube.faces[3] = outputTexels;
  cube.outputFormat = 1;
  EXPECT_FALSE(SolveCubeMapSystem(&cube, Inputs({}), &elapsed, nullptr));
  EXPECT_EQ(elapsed, -7);  // refused before the solve began
  // Each cause is undone before the next is tried, so that every refusal has a single reason.
  cube.outputFormat = 0;
  auto wrong = Buffer(GiStepKey(9, 5), 4);
  EXPECT_FALSE(SolveCubeMapSystem(&cube, Inputs({wrong.data(), nullptr, nullptr}), &elapsed, nullptr));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 3u);
  // Still the two successful solves: no refused call reached a kernel.
  EXPECT_EQ(gLog.calls[4] + gLog.calls[5], 2);
}

TEST(SystemSolveKernels, AbsentKernelsReportAndRefuse) {
  GiWrittenObject<GiSgObject, 3> sg;
  GiClusterBlobDescription d;
  d.clusters = {{1, 1, 1, 0, 0}};
  sg.Attach(0, WriteClusterBlob(kGiDataKindSg, d, false), kGiDataKindSg);
  LightmapSolveContext context;
  InitLightmapSolveContext(&context);
  // The accumulator and output are supplied so that the refusal can't be put down to a missing
  // argument.
  float accumulator = 0.0f;
  uint8_t output[16] = {};
  context.system = &sg.object;
  context.outputs[0] = output;
  context.changeAccumulators = &accumulator;
  alignas(16) const uint8_t* inputs[4] = {};
  ScopedReportCapture reports;
  EXPECT_EQ(SolveLightmapSystem(&context, inputs, nullptr, nullptr), 0);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

}  // namespace
