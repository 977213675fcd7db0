// The lightmap and cube-map solve entries over the runtime's transfer kernels, as the GI module
// installs them: payloads written by the transfer blob writer, texels against plain reference loops.
#include "gi/data/solve/gi_runtime_solve_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_objects.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_texel_value.h"
#include "gi/data/solve/gi_system_solve_entries.h"
#include "gi/integration/data/gi_transfer_blob_writer.h"
#include "gi/runtime/kernels/byte_weight_solve.h"
#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/kernels/cube_gather.h"
#include "gi/tests/runtime/gi_test_support.h"
#include "gi/tests/runtime/gi_transfer_fixture.h"

namespace {

using gi_transfer_test::Put16;
using gi_transfer_test::Put32;
using gi_transfer_test::ReferenceHalf;

// A float texel buffer of the key with these elements, its byte size filled in.
std::vector<uint8_t> Input(const GiHashKey& key, const std::vector<float>& lanes) {
  const int32_t count = int32_t(lanes.size() / 4);
  std::vector<uint8_t> buffer(GiTexelBufferSize(count, 0));
  GiTexelBuffer::Initialize(buffer.data(), key, count, 0);
  Put32(buffer, kGiTexelBufferByteSize, uint32_t(buffer.size()));
  std::memcpy(buffer.data() + kGiTexelBufferHeaderBytes, lanes.data(), lanes.size() * 4);
  return buffer;
}

// The blob's key table expects each source's buffer to store elementCount texels (the value is
// the stored count less one).
void ExpectElements(std::vector<uint8_t>& blob, const std::vector<uint32_t>& counts) {
  for (size_t s = 0; s < counts.size(); ++s) Put32(blob, 64 + 16 * counts.size() + 4 * s, counts[s] - 1);
}

class RuntimeSolveKernelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GiInstallSystemSolveKernels(&GiRuntimeSystemSolveKernels());
    GiInstallCubeMapBoundKernels(&GiRuntimeCubeMapBoundKernels());
  }
  void TearDown() override {
    GiInstallSystemSolveKernels(nullptr);
    GiInstallCubeMapBoundKernels(nullptr);
  }
  // An input list of exactly the bytes the solve asks for, so that a short one is caught.
  const uint8_t** List(uint64_t bytes) {
    EXPECT_GT(bytes, 0u);
    work.assign((bytes + 15) / 16, Chunk{});
    return reinterpret_cast<const uint8_t**>(work.data());
  }
  struct alignas(16) Chunk {
    uint8_t bytes[16];
  };
  std::vector<Chunk> work;
};

// Per variant: compact weights (4-bit, squared, 1/225 full scale) over two sources, and whole-byte
// weights (unsquared, 1/255) over one.
TEST_F(RuntimeSolveKernelsTest, LightmapSolveWritesTheReferenceTexels) {
  const std::vector<float> lanes0 = {0.5f, 1.0f, 2.0f, 0.0f, 3.0f, 0.25f, 1.5f, 0.0f};
  const std::vector<float> lanes1 = {1.25f, 0.75f, 0.125f, 0.0f};
  const auto in0 = Input(GiStepKey(1, 3), lanes0), in1 = Input(GiStepKey(2, 3), lanes1);
  for (const uint16_t variant : {uint16_t{1}, uint16_t{0}}) {
    const bool compact = variant != 0;
    GiTransferDescription d;
    d.width = 4;
    d.height = 2;
    d.sourceKeys =
        compact ? std::vector<GiHashKey>{GiStepKey(1, 3), GiStepKey(2, 3)} : std::vector<GiHashKey>{GiStepKey(1, 3)};
    d.inputs = compact ? std::vector<GiTransferInput>{{0, 1, 4096}, {0, 0, 2048}, {1, 0, 8192}}
                       : std::vector<GiTransferInput>{{0, 1, 8192}};
    d.texels = compact ? std::vector<GiTransferTexel>{{1, 0, {1, 2, 3}}, {2, 1, {0, 1, 0}}, {3, 1, {15, 0, 4}}}
                       : std::vector<GiTransferTexel>{{1, 0, {9}}, {3, 1, {15}}};
    std::vector<uint8_t> bytes = WriteCompactTransferBlob(d);
    ASSERT_FALSE(bytes.empty());
    if (!compact) bytes[42] = 0;  // one weight a byte: a single input keeps the same bytes
    ExpectElements(bytes, compact ? std::vector<uint32_t>{2, 1} : std::vector<uint32_t>{2});
    GiWrittenObject<GiSgObject, 3> sg;
    WriteSgHeader(&sg.object, GiStepKey(40, 3), 4, 2, 0, false);
    sg.Attach(0, GiBlob(bytes), kGiDataKindSg);
    sg.object.slots[0].word2 = variant;

    std::vector<uint64_t> out(8, 0);
    float accumulators[2] = {5.0f, 0.0f};  // the block's change, then the input set's hash word
    LightmapSolveContext context;
    InitLightmapSolveContext(&context);
    context.system = &sg.object;
    context.outputFormat = 0;
    context.kernelScale = 2.0f;
    context.outputs[0] = out.data();
    context.changeAccumulators = accumulators;
    const uint8_t** list = List(LightmapSolveInputListBytes(&sg.object, 0));
    list[0] = in0.data();
    if (compact) list[1] = in1.data();
    int32_t elapsed = -7, statistics = -1;
    ASSERT_EQ(SolveLightmapSystem(&context, list, &elapsed, &statistics), 1) << variant;
    EXPECT_EQ(statistics, int32_t(d.texels.size()));
    EXPECT_EQ(accumulators[0], kGiSolveResetValue);
    EXPECT_GE(elapsed, 0);
    const std::vector<const float*> element = {lanes0.data() + 4, lanes0.data(), lanes1.data()};
    std::vector<bool> written(8, false);
    for (const GiTransferTexel& t : d.texels) {
      const int index = t.x + 4 * t.y;
      written[index] = true;
      for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (size_t i = 0; i < d.inputs.size(); ++i) {
          const double w = compact ? double(t.weights[i]) * t.weights[i] / 225.0 : t.weights[i] / 255.0;
          sum += w * d.inputs[i].scale / 4096.0 * (compact ? element[i] : lanes0.data() + 4)[c];
        }
        const uint16_t lane = uint16_t(out[index] >> (16 * c));
        EXPECT_LE(std::abs(int(lane) - int(ReferenceHalf(std::max(0.0, sum) * 2.0))), 1) << variant << index << c;
      }
    }
    for (int i = 0; i < 8; ++i) {
      if (!written[i]) {
        EXPECT_EQ(out[i], 0u) << i;
      }
    }
  }
}

// Face size 2, one source: texels on three faces, by both variants and through both paths (the
// key-matched inputs and the alternative candidates bound by key), with and without levels.
TEST_F(RuntimeSolveKernelsTest, CubeMapSolveWritesTheReferenceTexels) {
  const std::vector<float> lanes = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.25f, 0.0f, 2.0f, 4.0f, 0.5f, 0.0f};
  const auto input = Input(GiStepKey(7, 3), lanes);
  GiTransferDescription d;
  d.width = 2;
  d.height = 12;  // rows of six faces; the face size replaces it below
  d.sourceKeys = {GiStepKey(7, 3)};
  d.inputs = {{0, 2, 4096}};
  d.texels = {{0, 0, {15}}, {1, 3, {7}}, {0, 10, {3}}};  // face 0 (0, 0), face 1 (1, 1), face 5 (0, 0)
  std::vector<uint8_t> bytes = WriteCompactTransferBlob(d);
  ASSERT_FALSE(bytes.empty());
  Put32(bytes, 0, kGiTagQxsc);
  Put32(bytes, 4, kGiDataVersionSc);
  bytes[42] = 0;
  Put16(bytes, 18, 0);
  ExpectElements(bytes, {3});
  Put32(bytes, 64 + 16 + 16, 3);  // the element count the alternative path binds by
  GiWrittenObject<GiScObject, 2> sc;
  WriteScHeader(&sc.object, GiStepKey(41, 3), 1, 1, false);
  sc.Attach(0, GiBlob(bytes), kGiDataKindSc);

  for (const uint16_t variant : {uint16_t{0}, uint16_t{1}}) {
    for (const bool alternative : {false, true}) {
      for (const bool levels : {false, true}) {
        sc.object.slots[0].word2 = variant;
        std::vector<uint64_t> faces[6];
        CubeMapSolveContext context;
        InitCubeMapSolveContext(&context);
        context.system = &sc.object;
        context.outputFormat = 0;
        context.outputScale = 0.5f;
        context.flags = levels ? kGiCubeSolveBuildLevels : 0;
        for (int f = 0; f < 6; ++f) {
          faces[f].assign(5, 0);
          context.faces[f] = faces[f].data();
        }
        const uint8_t* candidates[1] = {input.data()};
        if (alternative) context.alternativeInput = candidates;
        const uint8_t** list = List(CubeMapSolveInputListBytes(&sc.object, levels));
        list[0] = alternative ? nullptr : input.data();
        int32_t elapsed = -7, statistics = -1;
        ASSERT_TRUE(SolveCubeMapSystem(&context, list, &elapsed, &statistics)) << variant << alternative << levels;
        EXPECT_EQ(statistics, 3);
        struct Written {
          int face, index, weight;
        };
        const Written written[] = {{0, 0, 15}, {1, 3, 7}, {5, 0, 3}};
        for (const Written& w : written) {
          float colour[4];
          for (int c = 0; c < 4; ++c) {
            const float lane = c == 3 ? 1.0f : lanes[8 + c];
            const float sum = float(w.weight) * (lane * (4096.0f / (4096.0f * 255.0f)));
            colour[c] = std::max(sum, 0.0f) * (c == 3 ? 1.0f : 0.5f);
          }
          const uint64_t expected = PackTexelValue({colour[0], colour[1], colour[2], colour[3]}, 0, 1);
          EXPECT_EQ(faces[w.face][w.index], expected) << variant << alternative << levels << w.face;
          // The 1 x 1 level is the mean of the face's four texels.
          if (levels) {
            const GiTexelColor mean = {colour[0] / 4, colour[1] / 4, colour[2] / 4, colour[3] / 4};
            EXPECT_EQ(faces[w.face][4], PackTexelValue(mean, 0, 1)) << variant << alternative;
          }
        }
        EXPECT_EQ(faces[2][0], 0u);
        if (!levels) {
          EXPECT_EQ(faces[0][4], 0u);
        }
      }
    }
  }
}

}  // namespace
