/*
 * Checks the lighting of an object's points from probe coefficients, in two forms: a point list
 * whose weights sit in a separate lookup cache, and a point state buffer that carries weights,
 * counts and output texels itself. The helpers build the input blobs by hand, give owners float
 * coefficients, and supply a source that hands out one fixed weight list and records the positions
 * it is asked about. A test runs an evaluation and reads texels back at fixed byte offsets. Owners
 * and sources hold raw pointers, so what they point at must outlive the call.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/probes/gi_point_lighting.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

using Vec4 = std::array<float, 4>;

// An object of q output elements with a point list (position, normal per point) and point vectors.
struct PointObject {
  // The list blob is a 16-byte header starting with the point count, then 32 bytes per point:
  // position, then normal. The vector blob holds the normals again, 16 bytes each after its own
  // header. normals needs at least as many entries as positions, since one index reads both.
  PointObject(int32_t q, const std::vector<Vec4>& positions, const std::vector<Vec4>& normals) {
    GiIwBlobDescription d;
    d.pointCount = 4;
    d.outputCount = uint32_t(q);
    written.Attach(kGiIwBlobSlot, WriteIwBlob(d, false), kGiDataKindIw);
    std::vector<uint8_t> list(16 + 32 * positions.size(), 0), vectors(16 + 16 * normals.size(), 0);
    const int32_t count = int32_t(positions.size());
    std::memcpy(list.data(), &count, 4);
    for (size_t i = 0; i < positions.size(); ++i) {
      std::memcpy(&list[16 + 32 * i], positions[i].data(), 16);
      std::memcpy(&list[16 + 32 * i + 16], normals[i].data(), 16);
      std::memcpy(&vectors[16 + 16 * i], normals[i].data(), 16);
    }
    written.Attach(kGiIwPointListSlot, GiBlob(list), kGiDataKindPointList);
    written.Attach(kGiIwPointVectorSlot, GiBlob(vectors), kGiDataKindPointVectors);
  }
  GiWrittenObject<GiIwObject, 4> written;
};

// Probe data objects that pass the owner check, with the probe count.
struct OwnerData {
  // The probe count goes into words[0]; the weight entries in these tests name probes below it.
  explicit OwnerData(int32_t probes) {
    written.object.words[0] = uint32_t(probes);
    written.Attach(0, GiBlob(std::vector<uint8_t>(16, 1)), kGiDataKindSh);
  }
  GiWrittenObject<GiShObject, 5> written;
};

// The texels start as 0x41 bytes, so one that the evaluation skips can't pass for a black one.
std::vector<uint8_t> Output(int32_t count) {
  std::vector<uint8_t> buffer(GiTexelBufferSize(count, 0));
  GiTexelBuffer::Initialize(buffer.data(), GiHashKey{}, count, 0);
  const int32_t bytes = int32_t(buffer.size());
  std::memcpy(buffer.data() + kGiTexelBufferByteSize, &bytes, 4);
  // Starts at 32 to leave the header just written intact.
  for (size_t i = 32; i < buffer.size(); ++i) buffer[i] = 0x41;
  return buffer;
}
// Texels are four floats behind a 32-byte header, so texel 2 starts at byte 64.
Vec4 Texel(const std::vector<uint8_t>& buffer, int i) {
  Vec4 t;
  std::memcpy(t.data(), &buffer[32 + 16 * i], 16);
  return t;
}

// Every point gets the same entries.
class FixedSource : public GiProbeSource {
 public:
  // The list is cut to the capacity, so a long entries vector can't overrun the caller's array.
  bool ComputeWeights(const GiProbeQuery& query, GiProbeWeight* list, int32_t capacity, int32_t* count) override {
    positions.push_back({query.position[0], query.position[1], query.position[2], query.position[3]});
    *count = int32_t(entries.size()) < capacity ? int32_t(entries.size()) : capacity;
    for (int32_t i = 0; i < *count; ++i) list[i] = entries[i];
    return true;
  }
  const GiShOwner* GetOwner(int32_t setIndex) override {
    return setIndex >= 0 && setIndex < int32_t(owners.size()) ? owners[setIndex] : nullptr;
  }
  std::vector<GiProbeWeight> entries;
  // Borrowed pointers, indexed by the set index of an entry; GetOwner gives null outside the
  // range.
  std::vector<const GiShOwner*> owners;
  // One element per query, in call order, so the tests can check both the number of queries and
  // where they were made.
  std::vector<Vec4> positions;
};

// L1 sets of two probes: per probe red, green, blue of four floats.
const float kSets[2][12] = {{2, 1, 0, -1, 1, 0, 0, 0, 4, -8, 0, 0}, {4, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0}};

// An owner of two probes whose first four floats per colour are kSets.
struct TwoProbeOwner {
  // The second insert can move the vector's storage, so floats.data() is taken after it.
  TwoProbeOwner() : data(2), floats(kSets[0], kSets[0] + 12) {
    floats.insert(floats.end(), kSets[1], kSets[1] + 12);
    owner.object = &data.written.object;
    owner.firstCount = 4;
    owner.firstFloats = floats.data();
  }
  // A copy's owner would still point into the data and floats of the original.
  TwoProbeOwner(const TwoProbeOwner&) = delete;
  TwoProbeOwner& operator=(const TwoProbeOwner&) = delete;
  OwnerData data;
  std::vector<float> floats;
  GiShOwner owner;
};

// With weights 1 and 3 the mean red set is (3.5, 0.25, 1.5, -0.25) and the mean blue set is (1,
// -2, 0, 0). Red is therefore 3.5 without a normal, 3.75 towards x and 5 towards y; the normal of
// length 3 must count as a unit vector.
TEST(PointLighting, ListFormEvaluatesTheWeightedMeanInTheNormalDirection) {
  const std::vector<Vec4> positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}};
  const std::vector<Vec4> normals = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 3, 0, 0}};
  PointObject object(3, positions, normals);
  TwoProbeOwner probes;
  FixedSource source;
  // The weights add up to 4, not 1, so a result that is not divided by their sum fails.
  source.entries = {{0, 0, 1.0f}, {0, 1, 3.0f}};
  source.owners = {&probes.owner};
  // Room for four entries per point, as the cache's first field says. Neither array is
  // initialised: the source's answers have to fill them.
  GiProbeWeight entries[3 * 4];
  uint8_t counts[3];
  GiPointLookupCache cache{4, entries, counts};
  auto output = Output(3);
  // The evaluation may change the floating-point control state while it runs, but must hand it
  // back.
  const uint32_t before = _mm_getcsr();
  ASSERT_TRUE(EvaluatePointListLightingFromProvider(&object.written.object, &cache, output.data(), &source, true));
  EXPECT_EQ(_mm_getcsr(), before);
  ASSERT_EQ(source.positions.size(), 3u);
  EXPECT_EQ(source.positions[1], positions[1]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(counts[i], 2);
  // The reference: mean of the two sets (weights 1 and 3), dotted with (1, n), at least 0.
  for (int i = 0; i < 3; ++i) {
    // The z components are left out because all three normals have z = 0.
    const float len = std::sqrt(normals[i][0] * normals[i][0] + normals[i][1] * normals[i][1]);
    const float n[3] = {len > 0 ? normals[i][0] / len : 0, len > 0 ? normals[i][1] / len : 0, 0};
    for (int c = 0; c < 3; ++c) {
      float sh[4];
      for (int k = 0; k < 4; ++k) sh[k] = (1 * kSets[0][4 * c + k] + 3 * kSets[1][4 * c + k]) / 4;
      const float value = std::fmax(0.0f, sh[0] + sh[1] * n[0] + sh[2] * n[1] + sh[3] * n[2]);
      EXPECT_NEAR(Texel(output, i)[c], value, 1e-4f) << i << " " << c;
    }
  }
  // Blue in direction x is negative: written as 0; with the zero normal it is the constant term.
  EXPECT_EQ(Texel(output, 1)[2], 0.0f);
  EXPECT_NEAR(Texel(output, 0)[2], 1.0f, 1e-4f);
}

// The normal is +z, so of the three ratios just the last one, 0.5, reaches the result: red comes
// to about 1 x (1 + 0.5).
TEST(PointLighting, ByteSetsDecodeTheL1ByteForm) {
  PointObject object(1, {{0, 0, 0, 1}}, {{0, 0, 1, 0}});
  OwnerData data(1);
  // Per colour: root byte 255 x sqrt(0.5), ratios of +1, -1 and +0.5 (bytes centre + ratio / spread).
  const uint8_t b0 = uint8_t(std::sqrt(0.5f) * 255 + 0.5f);
  // Inverse of the decoding used below for z, rounded to the nearest byte.
  const auto ratio = [](float r) { return uint8_t(kL1ByteCenter + r / kL1ByteSpread + 0.5f); };
  std::vector<uint8_t> bytes;
  for (int c = 0; c < 3; ++c) bytes.insert(bytes.end(), {b0, ratio(1.0f), ratio(-1.0f), ratio(0.5f)});
  GiShOwner owner;
  owner.object = &data.written.object;
  owner.firstCount = 4;
  owner.firstBytes = bytes.data();
  owner.firstByteScale = 2.0f;
  GiProbeWeight entries[1] = {{0, 0, 1.0f}};
  uint8_t counts[1] = {1};
  GiPointLookupCache cache{1, entries, counts};
  auto output = Output(1);
  ASSERT_TRUE(EvaluatePointListLightingFromOwners(&object.written.object, &cache, output.data(), &owner, 1, false));
  // The expected value is decoded from the rounded bytes, so the 1e-4 tolerance need not absorb
  // rounding: b0 is 180, and (180 / 255)^2 x 2 is about 0.9965. The last two checks confirm that
  // the bytes still stand for roughly 1 and 0.5.
  const float root = b0 / 255.0f, dc = root * root * 2.0f;
  const float z = (ratio(0.5f) - kL1ByteCenter) * kL1ByteSpread;
  EXPECT_NEAR(Texel(output, 0)[0], dc * (1 + z), 1e-4f);
  EXPECT_NEAR(dc, 1.0f, 0.01f);
  EXPECT_NEAR(z, 0.5f, 0.01f);
}

TEST(PointLighting, MissingCoefficientsAndEntriesGiveBlack) {
  PointObject object(2, {{0, 0, 0, 1}, {0, 0, 0, 1}}, {{1, 0, 0, 0}, {1, 0, 0, 0}});
  OwnerData data(4);
  GiShOwner bare;  // neither a float nor a byte set
  bare.object = &data.written.object;
  // Two entries per point: the first point uses the first two, and the second point's row is
  // ignored because its count is 0.
  GiProbeWeight entries[2 * 2] = {{0, 1, 1.0f}, {0, 2, 1.0f}, {0, 3, 0.5f}, {}};
  uint8_t counts[2] = {2, 0};  // the second point has no entries
  GiPointLookupCache cache{2, entries, counts};
  auto output = Output(2);
  ASSERT_TRUE(EvaluatePointListLightingFromOwners(&object.written.object, &cache, output.data(), &bare, 1, false));
  // All four floats must be zero, alpha included, which also proves that both texels were written
  // over the 0x41 fill.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Texel(output, i), (Vec4{0, 0, 0, 0}));
}

TEST(PointLighting, ListFormRefusalsLeaveTheOutput) {
  PointObject object(1, {{0, 0, 0, 1}}, {{1, 0, 0, 0}});
  GiProbeWeight entries[1];
  uint8_t counts[1] = {0};
  GiPointLookupCache cache{1, entries, counts};
  auto output = Output(1);
  // A copy of the whole buffer, so a refusal may not touch the header either.
  const auto before = output;
  GiShOwner noData;  // refused by the owner check
  GiWrittenObject<GiIwObject, 4> noList;
  ScopedReportCapture reports;
  EXPECT_FALSE(EvaluatePointListLighting(&object.written.object, &cache, output.data(), nullptr, 0, nullptr, true));
  EXPECT_FALSE(EvaluatePointListLighting(&object.written.object, &cache, output.data(), &noData, 1, nullptr, true));
  EXPECT_FALSE(EvaluatePointListLighting(&noList.object, &cache, output.data(), &noData, 0, nullptr, true));
  EXPECT_FALSE(EvaluatePointListLighting(&object.written.object, nullptr, output.data(), &noData, 0, nullptr, true));
  // The capture spans the four calls, so this means one error report per refusal.
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 4u);
  EXPECT_EQ(output, before);
}

TEST(PointLighting, BufferFormUsesThePointStateAndTheVectors) {
  // Two elements; the point state laid out by its header: Q = 2, format 0, D = 2.
  const std::vector<Vec4> normals = {{0, 2, 0, 0}, {0, 0, 0, 0}};
  PointObject object(2, {{0, 0, 0, 1}, {0, 0, 0, 1}}, normals);
  // With q = 2 and d = 2 the base positions start at 96, the weight entries (12 bytes each, d per
  // element) at 128 and the count bytes at 176. The output texels lie at 64, before them all.
  const int32_t q = 2, d = 2, o1 = 64 + 16 * q, o2 = o1 + 16 * q, o3 = o2 + 12 * d * q;
  std::vector<uint8_t> state(size_t(o3) + q + 16, 0);
  const int32_t header[] = {q, 0, o1, q, o2, d, o3, o3 + q};
  std::memcpy(&state[16], header, sizeof header);
  const float base[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  std::memcpy(&state[o1], base, sizeof base);
  TwoProbeOwner probes;
  FixedSource source;
  // A single entry of weight 2 is normalised to 1, so the red constant is probe 1's own 4, not 8.
  source.entries = {{0, 1, 2.0f}};
  source.owners = {&probes.owner};
  EvaluatePointBufferLightingFromProvider(&object.written.object, state.data(), &source, true);
  ASSERT_EQ(source.positions.size(), 2u);
  EXPECT_EQ(source.positions[0], (Vec4{1, 4, 3, 0}));  // base position plus the element's vector
  // The first element's count byte now records the one entry that the source gave.
  EXPECT_EQ(state[o3], 1);
  float texels[2][4];
  std::memcpy(texels, &state[64], sizeof texels);
  // Element 0 faces +y: red 4 + 2 x 1 (the y term of probe 1); element 1 has no direction: 4.
  EXPECT_NEAR(texels[0][0], 6.0f, 1e-4f);
  EXPECT_NEAR(texels[1][0], 4.0f, 1e-4f);
  // Probe 1's green set has a constant term alone, so the direction adds nothing.
  EXPECT_NEAR(texels[0][1], 1.0f, 1e-4f);
  // A null object or one without vectors is ignored.
  EvaluatePointBufferLighting(nullptr, state.data(), nullptr, 0, nullptr, true);
}

}  // namespace
