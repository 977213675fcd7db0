// GPU skinning on the software driver: meshes of one-, two- and four-bone vertices skinned by the
// device's kernel, read back and compared with the engine's CPU skinning and with a plain loop
// here; arguments the kernel cannot take are refused with a report; a palette rewritten while an
// earlier dispatch of the frame still reads it leaves that dispatch its own bones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/tests/vulkan_log_capture.h"
#include "graphics/vulkan/tests/vulkan_main_device_fixture.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_main_render_device.h"
#include "graphics/vulkan/vulkan_skinning.h"
#include "render/geometry/renderers/skin_dispatch.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/renderers/skin_kernels.h"

namespace {

// With three bones, a four-bone vertex names one bone twice, since its indices are taken modulo
// this count: vertex 0 lists bones 0, 1, 2, 0. The skinning has to add up both weights of the
// repeated bone.
constexpr int kSkinTestBones = 3;
constexpr int kSkinTestVertices = 67;  // a full work group and a partial one

// Bones with rotation, scale and translation, distinct for every bone and seed.
void MakeSkinTestBones(Matrix44 (&bones)[kSkinTestBones], float seed) {
  // The sines give general 3x3 parts, neither orthonormal nor of unit scale. Normals and tangents
  // are expected to go through the same blended matrix as positions, without an inverse transpose
  // or a renormalisation, so a kernel doing either would miss the reference.
  for (int b = 0; b < kSkinTestBones; ++b) {
    float* m = bones[b].m;
    for (int i = 0; i < 16; ++i) m[i] = std::sin(seed + 1.7f * static_cast<float>(b) + 0.9f * static_cast<float>(i));
    // Elements 3, 7, 11 and 15 are the bottom row of a column-major matrix. Fixed at 0, 0, 0, 1
    // they keep the bone affine, with its translation in elements 12 to 14, which is what lets the
    // reference compute three rows and drop the fourth.
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
  }
}

// Interleaved vertices of the stride: position, then normal and tangent where the stride has them.
std::vector<float> MakeSkinTestVertices(int stride) {
  // The stride is in bytes and the vector in floats: 67 vertices of stride 12 make 201 floats. A
  // stride has to be a multiple of 4 here.
  std::vector<float> vertices(static_cast<size_t>(kSkinTestVertices) * stride / 4);
  // One cosine runs over the whole buffer without regard to attributes, so normals and tangents
  // are not unit vectors and neighbouring words differ. A word read from the wrong offset
  // therefore shows in the comparison.
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = std::cos(0.37f * static_cast<float>(i)) * 2.0f;
  return vertices;
}

// Influence records of 1 bone (an index), 2 or 4 (weights, then indices).
std::vector<uint32_t> MakeSkinTestInfluences(int bonesPerVertex) {
  std::vector<uint32_t> words;
  for (int v = 0; v < kSkinTestVertices; ++v) {
    // A one-bone record is a single word with no weight, so the index of vertex v is simply word
    // v. The other records take twice as many words as they have bones.
    if (bonesPerVertex == 1) {
      words.push_back(static_cast<uint32_t>(v % kSkinTestBones));
      continue;
    }
    float weights[4] = {};
    float total = 0.0f;
    // The inner assignment stores the raw weight before it is added to the total; dividing by the
    // total below makes the weights sum to 1. For vertex 1 with two bones the raw weights are 2
    // and 5, so the record is 2/7, 5/7, then bones 1 and 2.
    for (int i = 0; i < bonesPerVertex; ++i) total += weights[i] = 1.0f + static_cast<float>((v + i * 3) % 5);
    for (int i = 0; i < bonesPerVertex; ++i) {
      const float weight = weights[i] / total;
      uint32_t word;
      // The float's bits are copied, not its value converted, because weights and integer indices
      // share one array of words.
      std::memcpy(&word, &weight, 4);
      words.push_back(word);
    }
    for (int i = 0; i < bonesPerVertex; ++i) words.push_back(static_cast<uint32_t>((v + i) % kSkinTestBones));
  }
  return words;
}

// The plain reference: each attribute moved by the weighted sum of its bones' matrices.
std::vector<float> SkinTestReference(const std::vector<float>& source, const std::vector<uint32_t>& influences,
                                     const Matrix44 (&bones)[kSkinTestBones], int bonesPerVertex, int stride,
                                     int normalWord, int tangentWord) {
  // Starting from a copy keeps the words that no bone moves. The tangent takes four words in the
  // layouts used here and only three are transformed, so its fourth is expected to come through
  // unchanged.
  std::vector<float> out = source;
  const int words = stride / 4;
  for (int v = 0; v < kSkinTestVertices; ++v) {
    float blended[16] = {};
    for (int i = 0; i < bonesPerVertex; ++i) {
      float weight = 1.0f;
      // Right for one-bone records only; with more bones the value is replaced below, and the read
      // stays in range because those arrays are longer.
      uint32_t bone = influences[static_cast<size_t>(v)];
      if (bonesPerVertex > 1) {
        // A record starts at v * 2 * bonesPerVertex, weights first. For vertex 2 with four bones
        // the weights are words 16 to 19 and the indices words 20 to 23.
        std::memcpy(&weight, &influences[static_cast<size_t>(v * 2 * bonesPerVertex + i)], 4);
        bone = influences[static_cast<size_t>(v * 2 * bonesPerVertex + bonesPerVertex + i)];
      }
      for (int k = 0; k < 16; ++k) blended[k] += weight * bones[bone].m[k];
    }
    // Passing 1 for w adds the blended translation, as a position needs; passing 0 leaves it out,
    // as a direction needs. Input is read from the source and never from the output, so writing
    // one component cannot disturb the next.
    auto move = [&](int word, float w) {
      const float* in = &source[static_cast<size_t>(v * words + word)];
      for (int r = 0; r < 3; ++r) {
        out[static_cast<size_t>(v * words + word + r)] =
            blended[r] * in[0] + blended[4 + r] * in[1] + blended[8 + r] * in[2] + blended[12 + r] * w;
      }
    };
    move(0, 1.0f);
    if (normalWord >= 0) move(normalWord, 0.0f);
    if (tangentWord >= 0) move(tangentWord, 0.0f);
  }
  return out;
}

// The engine's CPU skinning of the same vertices.
std::vector<float> SkinTestOnCpu(const std::vector<float>& source, const std::vector<uint32_t>& influences,
                                 Matrix44 (&bones)[kSkinTestBones], int bonesPerVertex, int stride, int normalWord,
                                 int tangentWord) {
  // Words the CPU kernel does not write stay zero and so show up against the device's result,
  // including words that should have been copied through.
  std::vector<float> out(source.size(), 0.0f);
  SkinJob job{};
  job.bonesPerVertex = bonesPerVertex;
  job.boneWeights = influences.data();
  job.boneCount = kSkinTestBones;
  job.source = reinterpret_cast<const uint8_t*>(source.data());
  job.destination = reinterpret_cast<uint8_t*>(out.data());
  job.sourceStride = job.destinationStride = static_cast<uint32_t>(stride);
  // The job wants flags and byte offsets where the tests use word indices with -1 for an absent
  // attribute: word 3 becomes offset 12 and word 6 offset 24. The position has no offset of its
  // own because it starts the vertex in all the layouts.
  job.hasNormals = normalWord >= 0 ? 1 : 0;
  job.normalOffset = normalWord >= 0 ? static_cast<uint32_t>(normalWord * 4) : 0;
  job.hasTangents = tangentWord >= 0 ? 1 : 0;
  job.tangentOffset = tangentWord >= 0 ? static_cast<uint32_t>(tangentWord * 4) : 0;
  job.vertexCount = kSkinTestVertices;
  job.matrices = bones;
  // Tangents without normals are skinned by the position family on the CPU: those stay reference-only.
  const SkinKernelFamily family = normalWord < 0 ? kSkinKernelPosition
                                  : tangentWord >= 0 ? kSkinKernelPositionNormalTangent
                                                     : kSkinKernelPositionNormal;
  RunSkinKernel(family, bonesPerVertex, job);
  return out;
}

// Owns the device buffers a test makes through Buffer or Destination and deletes them after it,
// even when an assertion ends the test early. Skin buffers are not tracked, so each test deletes
// its own.
class LavapipeSkinning : public LavapipeMainDeviceTest {
 protected:
  void TearDown() override {
    // Buffers have to go before the base class tears down, while the device is still there to
    // delete them. The device is null when the set-up did not get that far.
    if (device_ != nullptr) {
      for (DeviceBuffer* buffer : buffers_) device_->DeleteBuffer(buffer);
    }
    LavapipeMainDeviceTest::TearDown();
  }
  // A buffer of the data (usage 0, uploaded through the device's path), or an empty GPU-written one.
  DeviceBuffer* Buffer(const void* data, size_t size) {
    DeviceBuffer* buffer = device_->CreateVertexBuffer();
    device_->UpdateBuffer(buffer, data != nullptr ? 0 : 3, 0, static_cast<int32_t>(size), data, 0);
    // Recorded for TearDown, so callers must not delete the buffer themselves.
    buffers_.push_back(buffer);
    return buffer;
  }
  // A destination filled with a pattern the kernel must overwrite.
  DeviceBuffer* Destination(size_t size) {
    DeviceBuffer* buffer = Buffer(nullptr, size);
    void* mapped = device_->MapBuffer(buffer, 0, static_cast<int32_t>(size));
    // Four bytes of 0x7F make a float near 3.4e38, far from any skinned value, so one float the
    // kernel skipped is enough to fail the comparison.
    if (mapped != nullptr) std::memset(mapped, 0x7F, size);
    device_->UnmapBuffer(buffer, static_cast<int32_t>(size));
    return buffer;
  }
  // Call it after FinishGpuWork, or the dispatch may not have written the buffer yet. A failed map
  // leaves the zeros in place, and the comparison then fails instead of the test crashing.
  std::vector<float> Read(DeviceBuffer* buffer, size_t floats) {
    std::vector<float> out(floats, 0.0f);
    const auto size = static_cast<int32_t>(floats * 4);
    const void* mapped = device_->MapBuffer(buffer, 0, size);
    if (mapped != nullptr) std::memcpy(out.data(), mapped, floats * 4);
    device_->UnmapBuffer(buffer, size);
    return out;
  }

  std::vector<DeviceBuffer*> buffers_;
};

void ExpectSkinnedNear(const std::vector<float>& actual, const std::vector<float>& expected, const char* what) {
  // The size check keeps the loop within both vectors. ASSERT returns from this helper alone: the
  // first bad float ends this comparison, and the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    // The tolerance is absolute near zero and relative for large values: 1e-4 around 0, 4e-4
    // around 3. The device may round and order its sums differently from the loop.
    ASSERT_NEAR(actual[i], expected[i], 1e-4f * (1.0f + std::fabs(expected[i]))) << what << " float " << i;
  }
}

TEST_F(LavapipeSkinning, TheKernelSkinsLikeTheCpuForEveryBoneCountAndVertexLayout) {
  Matrix44 bones[kSkinTestBones];
  MakeSkinTestBones(bones, 0.25f);
  struct Layout {
    int stride, normalWord, tangentWord;
  };
  // Strides in bytes, offsets in words: position alone, with a normal, with a four-word tangent,
  // and with both. SkinMesh is given just the stride, so the device has to derive the offsets from
  // it.
  for (const Layout layout : {Layout{12, -1, -1}, Layout{24, 3, -1}, Layout{28, -1, 3}, Layout{40, 3, 6}}) {
    const std::vector<float> source = MakeSkinTestVertices(layout.stride);
    for (const int bonesPerVertex : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << "stride " << layout.stride << ", " << bonesPerVertex << " bones");
      const std::vector<uint32_t> influences = MakeSkinTestInfluences(bonesPerVertex);
      const size_t bytes = source.size() * 4;
      DeviceBuffer* from = Buffer(source.data(), bytes);
      DeviceBuffer* weights = Buffer(influences.data(), influences.size() * 4);
      DeviceBuffer* to = Destination(bytes);
      SkinBuffer* skin = device_->CreateSkinBuffer();
      ASSERT_NE(skin, nullptr);
      device_->UpdateSkinBones(skin, bones, kSkinTestBones);
      device_->SkinMesh(from, to, skin, weights, kSkinTestVertices, bonesPerVertex, layout.stride, true);
      // The dispatch must have run before the destination is mapped, or Read would return the fill
      // pattern.
      device_->FinishGpuWork();
      const std::vector<float> skinned = Read(to, source.size());
      ExpectSkinnedNear(skinned,
                        SkinTestReference(source, influences, bones, bonesPerVertex, layout.stride, layout.normalWord,
                                          layout.tangentWord),
                        "reference");
      // Leaves out just the 28-byte layout, which has tangents but no normals and for which
      // SkinTestOnCpu picks the position family.
      if (layout.tangentWord < 0 || layout.normalWord >= 0) {
        ExpectSkinnedNear(skinned,
                          SkinTestOnCpu(source, influences, bones, bonesPerVertex, layout.stride, layout.normalWord,
                                        layout.tangentWord),
                          "CPU skinning");
      }
      device_->DeleteSkinBuffer(skin);
    }
  }
}

// Each dispatch reads the bones it was given, though the palette was written again before the
// frame was submitted.
TEST_F(LavapipeSkinning, APaletteWrittenAgainInTheFrameLeavesTheEarlierDispatchItsBones) {
  Matrix44 first[kSkinTestBones];
  Matrix44 second[kSkinTestBones];
  MakeSkinTestBones(first, 0.5f);
  MakeSkinTestBones(second, 2.0f);
  const std::vector<float> source = MakeSkinTestVertices(12);
  const std::vector<uint32_t> influences = MakeSkinTestInfluences(2);
  DeviceBuffer* from = Buffer(source.data(), source.size() * 4);
  DeviceBuffer* weights = Buffer(influences.data(), influences.size() * 4);
  DeviceBuffer* toFirst = Destination(source.size() * 4);
  DeviceBuffer* toSecond = Destination(source.size() * 4);
  SkinBuffer* skin = device_->CreateSkinBuffer();
  device_->UpdateSkinBones(skin, first, kSkinTestBones);
  // The opaque handle is viewed as the backend's palette to watch which buffer holds its bones;
  // comparing that pointer tells reuse from replacement.
  const VulkanBuffer* rows = reinterpret_cast<VulkanSkinPalette*>(skin)->rows;
  device_->UpdateSkinBones(skin, first, kSkinTestBones);
  EXPECT_EQ(reinterpret_cast<VulkanSkinPalette*>(skin)->rows, rows) << "an idle palette of the same count is reused";
  device_->SkinMesh(from, toFirst, skin, weights, kSkinTestVertices, 2, 12, false);
  // The first dispatch is recorded but has not been finished, so writing these bones over the same
  // rows would change what it reads. The palette has to move to another buffer, which the next
  // check sees.
  device_->UpdateSkinBones(skin, second, kSkinTestBones);
  EXPECT_NE(reinterpret_cast<VulkanSkinPalette*>(skin)->rows, rows);
  device_->SkinMesh(from, toSecond, skin, weights, kSkinTestVertices, 2, 12, true);
  // One wait covers both dispatches, so each destination is compared after both palettes were
  // written. Had the rows been shared, the first destination would hold the second pose.
  device_->FinishGpuWork();
  ExpectSkinnedNear(Read(toFirst, source.size()), SkinTestReference(source, influences, first, 2, 12, -1, -1), "first");
  ExpectSkinnedNear(Read(toSecond, source.size()), SkinTestReference(source, influences, second, 2, 12, -1, -1),
                    "second");
  device_->DeleteSkinBuffer(skin);
}

// What the kernel cannot take is reported and leaves the destination as it was.
TEST_F(LavapipeSkinning, ArgumentsTheKernelCannotTakeAreReportedAndSkinNothing) {
  Matrix44 bones[kSkinTestBones];
  MakeSkinTestBones(bones, 1.0f);
  const std::vector<float> source = MakeSkinTestVertices(12);
  const std::vector<uint32_t> influences = MakeSkinTestInfluences(4);
  DeviceBuffer* from = Buffer(source.data(), source.size() * 4);
  DeviceBuffer* weights = Buffer(influences.data(), influences.size() * 4);
  DeviceBuffer* to = Destination(source.size() * 4);
  // Room for 66 of the 67 vertices: 792 bytes where 804 are needed.
  DeviceBuffer* small = Destination(source.size() * 4 - 12);
  SkinBuffer* skin = device_->CreateSkinBuffer();
  SkinBuffer* empty = device_->CreateSkinBuffer();
  device_->UpdateSkinBones(skin, bones, kSkinTestBones);
  struct Case {
    const char* what;
    DeviceBuffer* destination;
    SkinBuffer* palette;
    int32_t vertexCount, bonesPerVertex, stride;
    const char* report;
  };
  // Each case departs from a valid call in one argument, so the expected text shows which check
  // refused it. The fourth asks for 68 vertices, 816 bytes, from a source of 804.
  const Case cases[] = {
      {"a stride without a layout", to, skin, kSkinTestVertices, 4, 20, "stride of 20"},
      {"three bones per vertex", to, skin, kSkinTestVertices, 3, 12, "3 bones per vertex"},
      {"a destination one vertex short", small, skin, kSkinTestVertices, 4, 12, "too small"},
      {"more vertices than the source holds", to, skin, kSkinTestVertices + 1, 4, 12, "too small"},
      {"a palette without bones", to, empty, kSkinTestVertices, 4, 12, "holds no bones"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own capture because two of them expect the same "too small" text, and
    // exactly one report is wanted per call.
    VulkanLogCapture log;
    device_->SkinMesh(from, c.destination, c.palette, weights, c.vertexCount, c.bonesPerVertex, c.stride, true);
    EXPECT_EQ(VulkanLogCapture::CountContaining(c.report), 1);
  }
  {
    VulkanLogCapture log;
    // The palette that was refused above for holding no bones is now given zero of them, which
    // must be reported too.
    device_->UpdateSkinBones(empty, bones, 0);
    EXPECT_EQ(VulkanLogCapture::CountContaining("at least one matrix"), 1);
  }
  // Without this wait a wrongly recorded dispatch might not have run yet, and the destinations
  // would look untouched.
  device_->FinishGpuWork();
  for (DeviceBuffer* buffer : {to, small}) {
    // The first vertex is enough to look at, since a dispatch that ran would write vertex 0. The
    // bits are compared, not the float, to match the fill pattern exactly.
    const std::vector<float> untouched = Read(buffer, 3);
    uint32_t word;
    std::memcpy(&word, &untouched[0], 4);
    EXPECT_EQ(word, 0x7F7F7F7Fu);
  }
  device_->DeleteSkinBuffer(skin);
  device_->DeleteSkinBuffer(empty);
}

// The device reports GPU skinning, so skinned renderers hand it their jobs.
TEST_F(LavapipeSkinning, TheCapabilitiesReportGpuSkinningToTheSkinnedRenderers) {
  EXPECT_EQ(GetGraphicsCapabilities()->supportsGpuSkinning, 1);
  EXPECT_TRUE(GetSkinJobRunner().SupportsGpuSkinning(device_));
  // A null device must be answered with false, so a caller can ask before it has one.
  EXPECT_FALSE(GetSkinJobRunner().SupportsGpuSkinning(nullptr));
}

}  // namespace
