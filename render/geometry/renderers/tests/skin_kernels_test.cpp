// The skinning kernels against their scalar reference, the 16-byte access rules at attribute and
// buffer ends, and skin jobs run as the job system and the device run them.
#include "render/geometry/renderers/skin_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skin_job.h"

namespace {

// Runs the skinning kernels and the scalar reference on the same input and compares the results,
// then runs complete skin jobs. WeightRecords packs influences into the byte layout the kernels
// read, and Arguments points a stack SkinJob at the test's buffers, so kernel tests allocate no
// job. JobFixture instead gets its jobs from AllocateSkinJob and covers the path through blend
// shapes, bones and plain copies. Jobs borrow their vertex and weight buffers, which must outlive
// the run. Destinations are often filled with a marker value so that stray writes show up.
constexpr uint32_t kStride = 40;  // position, normal, tangent
// Counted in floats, a vertex has its position at 0 to 2, its normal at 3 to 5 and its tangent at
// 6 to 9 with w last. That makes 10 floats, the step used throughout the tests.
constexpr uint32_t kNormalOffset = 12;
constexpr uint32_t kTangentOffset = 24;

// One bone is stored as a bare 4-byte index and its weight is dropped. Two or four bones store the
// weights first and then the indices: half and half on bones 0 and 1 becomes 0.5, 0.5, 0, 1 in 16
// bytes. Each vertex needs at least as many influences as bones; extra ones are ignored.
std::vector<uint8_t> WeightRecords(int32_t bones, const std::vector<std::vector<std::pair<float, int32_t>>>& perVertex) {
  const size_t bytes = bones == 1 ? 4 : (bones == 2 ? 16 : 32);
  std::vector<uint8_t> records(bytes * perVertex.size());
  for (size_t v = 0; v < perVertex.size(); ++v) {
    uint8_t* at = records.data() + v * bytes;
    if (bones == 1) {
      std::memcpy(at, &perVertex[v][0].second, 4);
      continue;
    }
    for (int32_t b = 0; b < bones; ++b) {
      std::memcpy(at + 4 * b, &perVertex[v][b].first, 4);
      std::memcpy(at + 4 * bones + 4 * b, &perVertex[v][b].second, 4);
    }
  }
  return records;
}

// The job points into the caller's buffers and owns nothing. Fields not set here stay zero, and
// the weights start at vertex 0, so a caller that begins further in must move that pointer itself.
SkinJob Arguments(const Matrix44* matrices, const std::vector<uint8_t>& weights, const void* source, void* destination,
                  uint32_t count, uint32_t stride = kStride) {
  SkinJob job{};
  job.matrices = const_cast<Matrix44*>(matrices);
  job.boneWeights = weights.data();
  job.source = static_cast<const uint8_t*>(source);
  job.destination = static_cast<uint8_t*>(destination);
  job.sourceStride = job.destinationStride = stride;
  job.normalOffset = kNormalOffset;
  job.tangentOffset = kTangentOffset;
  job.vertexCount = count;
  return job;
}

// Random matrices, vertices and four influences per vertex.
struct RandomSkinInput {
  RandomSkinInput(uint32_t seed, uint32_t vertexCount, int32_t boneCount)
      : matrices(static_cast<size_t>(boneCount)), source(vertexCount * kStride / 4), influences(vertexCount) {
    // A fixed seed repeats the same input on each run, so a mismatch can be reproduced.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (Matrix44& m : matrices) {
      for (float& e : m.m) e = value(random);
    }
    for (float& f : source) f = value(random);
    for (auto& v : influences) {
      // The weights range from -2 to 2 and need not add up to one, so the comparison is not
      // limited to normalised blends. The remainder keeps indices below boneCount. Four influences
      // let the same input serve one, two and four bones.
      for (int b = 0; b < 4; ++b) v.push_back({value(random), static_cast<int32_t>(random() % static_cast<uint32_t>(boneCount))});
    }
  }
  std::vector<Matrix44> matrices;
  std::vector<float> source;
  std::vector<std::vector<std::pair<float, int32_t>>> influences;
};

TEST(SkinKernels, TwoBonesHalfAndHalfMoveHalfWayAndKeepDirections) {
  alignas(16) Matrix44 matrices[2];
  matrices[0].SetIdentity();
  matrices[1].SetTranslate({10, 0, 0});
  // Half of x 1 and half of x 11 make 6, while y and z stay. The normal and tangent are
  // directions, so the translation must not reach them.
  const std::vector<uint8_t> weights = WeightRecords(2, {{{0.5f, 0}, {0.5f, 1}}});
  const float source[10] = {1, 2, 3, 0, 1, 0, 1, 0, 0, -1};
  for (SkinKernelFamily family : {kSkinKernelPosition, kSkinKernelPositionNormal, kSkinKernelPositionNormalTangent}) {
    float fast[10];
    float reference[10];
    // Starting from a copy of the source lets one expected array serve the three families: what a
    // family does not write already holds the source's value.
    std::memcpy(fast, source, sizeof(fast));
    std::memcpy(reference, source, sizeof(reference));
    RunSkinKernel(family, 2, Arguments(matrices, weights, source, fast, 1));
    RunSkinKernelScalar(family, 2, Arguments(matrices, weights, source, reference, 1));
    const float expected[10] = {6, 2, 3, 0, 1, 0, 1, 0, 0, -1};
    for (int i = 0; i < 10; ++i) {
      EXPECT_FLOAT_EQ(expected[i], fast[i]) << family << " " << i;
      EXPECT_FLOAT_EQ(expected[i], reference[i]) << family << " " << i;
    }
  }
}

TEST(SkinKernels, EveryKernelMatchesTheScalarReference) {
  // 37 is odd, so a kernel working on two, four or eight vertices at a time is left with a
  // remainder to handle.
  constexpr uint32_t kVertices = 37;
  const RandomSkinInput input(7, kVertices, 5);
  const Matrix44* matrices = input.matrices.data();
  const std::vector<float>& source = input.source;
  const auto& influences = input.influences;
  // Both compiled forms where the processor has both.
  const bool initial = UsesFusedSkinKernels();
  for (bool fused : {false, true}) {
    // The call returns the form now in use. When that is not the one asked for, the pass is
    // skipped instead of testing the same form twice.
    if (SetFusedSkinKernels(fused) != fused) continue;
    for (int32_t bones : {1, 2, 4}) {
      const std::vector<uint8_t> weights = WeightRecords(bones, influences);
      for (SkinKernelFamily family : {kSkinKernelPosition, kSkinKernelPositionNormal, kSkinKernelPositionNormalTangent}) {
        std::vector<float> fast(source);
        std::vector<float> reference(source);
        RunSkinKernel(family, bones, Arguments(matrices, weights, source.data(), fast.data(), kVertices));
        RunSkinKernelScalar(family, bones, Arguments(matrices, weights, source.data(), reference.data(), kVertices));
        for (size_t i = 0; i < fast.size(); ++i) {
          // Fused multiply-add rounds once where separate steps round twice, so results may differ
          // slightly. The tolerance grows with the value: 0.0001 near zero, 0.001 for a reference
          // of 9.
          ASSERT_NEAR(reference[i], fast[i], 1e-4f * (1.0f + std::abs(reference[i])))
              << "fused " << fused << " bones " << bones << " family " << family << " float " << i;
        }
      }
    }
  }
  SetFusedSkinKernels(initial);
}

// Long jobs whose stores cover whole vertices build groups of them aside and write whole lines;
// the bytes must be those of the same kernel run vertex by vertex in place (here: in short jobs),
// from a destination that is not line-aligned, and nothing beyond the last vertex is touched.
TEST(SkinKernels, LongJobsWriteTheSameBytesAsShortOnes) {
  // Split into pieces of 1000, this makes nine full jobs and a last one of a single vertex.
  constexpr uint32_t kVertices = 9001;
  constexpr uint32_t kShort = 1000;
  const RandomSkinInput input(11, kVertices, 6);
  const Matrix44* matrices = input.matrices.data();
  const std::vector<float>& source = input.source;
  const auto& influences = input.influences;
  constexpr size_t kGuard = 64;
  for (int32_t bones : {1, 2, 4}) {
    const std::vector<uint8_t> weights = WeightRecords(bones, influences);
    const size_t weightBytes = weights.size() / kVertices;
    for (SkinKernelFamily family : {kSkinKernelPosition, kSkinKernelPositionNormalTangent}) {
      for (size_t misalign : {0u, 8u}) {
        // Each buffer is about 360 KB, so it is static to stay off the stack. Contents therefore
        // survive from one pass to the next, and the fill below has to be repeated. With an offset
        // of 8, 72 bytes remain after the last vertex.
        alignas(16) static uint8_t whole[kVertices * kStride + kGuard + 16];
        alignas(16) static uint8_t pieces[kVertices * kStride + kGuard + 16];
        // Both buffers get the same fill, so bytes that the position family leaves alone between
        // vertices still compare equal.
        std::memset(whole, 0xA5, sizeof(whole));
        std::memset(pieces, 0xA5, sizeof(pieces));
        RunSkinKernel(family, bones, Arguments(matrices, weights, source.data(), whole + misalign, kVertices));
        for (uint32_t first = 0; first < kVertices; first += kShort) {
          const uint32_t count = first + kShort <= kVertices ? kShort : kVertices - first;
          // Source and destination must advance by the same vertices: for first 1000 that is 10000
          // floats in the source and 40000 bytes in the destination.
          SkinJob job = Arguments(matrices, weights, source.data() + first * kStride / 4,
                                  pieces + misalign + size_t{first} * kStride, count);
          // Arguments set the weights to the first vertex, so they are moved on here; without
          // this, later pieces would use the wrong influences.
          job.boneWeights = weights.data() + first * weightBytes;
          RunSkinKernel(family, bones, job);
        }
        ASSERT_EQ(0, std::memcmp(whole, pieces, sizeof(whole)))
            << "bones " << bones << " family " << family << " misaligned by " << misalign;
        // Long and short runs could overrun alike and still compare equal, so the bytes after the
        // last vertex are also checked against the fill.
        for (size_t i = misalign + kVertices * kStride; i < sizeof(whole); ++i) ASSERT_EQ(0xA5, whole[i]) << i;
      }
    }
  }
}

TEST(SkinKernels, TheFourthWordOfEachAccessIsTheSources) {
  alignas(16) Matrix44 matrix;
  // A pure translation changes positions and nothing else, so a carried word is easy to tell from
  // a transformed one.
  matrix.SetTranslate({1, 1, 1});
  const std::vector<uint8_t> weights = WeightRecords(1, {{{1, 0}}, {{1, 0}}});
  float source[20];
  for (int i = 0; i < 20; ++i) source[i] = static_cast<float>(100 + i);
  // The destination starts as garbage; the kernels write x, y, z of each attribute and carry the word
  // after each 12-byte attribute over from the source (the tangent's w, the word after position).
  float destination[20];
  for (SkinKernelFamily family : {kSkinKernelPosition, kSkinKernelPositionNormalTangent}) {
    std::fill(destination, destination + 20, -5.0f);
    RunSkinKernel(family, 1, Arguments(&matrix, weights, source, destination, 2));
    for (int v = 0; v < 2; ++v) {
      const float* in = source + v * 10;
      const float* out = destination + v * 10;
      EXPECT_EQ(in[0] + 1, out[0]);
      // For the first vertex, x goes from 100 to 101 and float 3 must read 103. In the position
      // family that word is stored with the position; in the other it is the normal's x, unchanged
      // by a translation.
      EXPECT_EQ(in[3], out[3]) << "the word after the position";
      if (family == kSkinKernelPosition) {
        EXPECT_EQ(-5.0f, out[4]) << "untouched beyond the position's 16 bytes";
      } else {
        EXPECT_EQ(in[3], out[3]);
        EXPECT_EQ(in[4], out[4]) << "normals ignore the translation";
        EXPECT_EQ(in[9], out[9]) << "the tangent's w";
      }
    }
  }
}

TEST(SkinKernels, OneVertexWritesOneStrideAndOtherCountsWriteNothing) {
  alignas(16) Matrix44 matrix;
  matrix.SetTranslate({1, 0, 0});
  const std::vector<uint8_t> weights = WeightRecords(1, {{{1, 0}}});
  // A position-only vertex of 12 bytes: the 16-byte accesses would leave both buffers but for the
  // local copy of the last vertex.
  std::vector<uint8_t> source(12);
  const float position[3] = {1, 2, 3};
  std::memcpy(source.data(), position, 12);
  // The 8 extra bytes would show a 16-byte store at the last vertex, which would reach 4 bytes
  // past its 12.
  std::vector<uint8_t> destination(12 + 8, 0xAB);
  RunSkinKernel(kSkinKernelPosition, 1, Arguments(&matrix, weights, source.data(), destination.data(), 1, 12));
  float written[3];
  std::memcpy(written, destination.data(), 12);
  EXPECT_EQ(2.0f, written[0]);
  EXPECT_EQ(3.0f, written[2]);
  for (size_t i = 12; i < destination.size(); ++i) EXPECT_EQ(0xAB, destination[i]) << i;

  std::vector<uint8_t> untouched(12, 0xCD);
  RunSkinKernel(kSkinKernelPosition, 1, Arguments(&matrix, weights, source.data(), untouched.data(), 0, 12));
  // Three bones per vertex is not a supported count. The weights hold one 4-byte record, so the
  // kernels must return before reading weights as well as before writing.
  RunSkinKernel(kSkinKernelPosition, 3, Arguments(&matrix, weights, source.data(), untouched.data(), 1, 12));
  RunSkinKernelScalar(kSkinKernelPosition, 3, Arguments(&matrix, weights, source.data(), untouched.data(), 1, 12));
  for (uint8_t byte : untouched) EXPECT_EQ(0xCD, byte);
}

// Holds two vertices, both bound fully to bone 0. The fixture must outlive its jobs, which point
// into its vectors.
struct JobFixture {
  std::vector<float> source = std::vector<float>(20, 0.0f);
  std::vector<float> destination = std::vector<float>(20, -1.0f);
  std::vector<uint8_t> weights = WeightRecords(1, {{{1, 0}}, {{1, 0}}});

  // The caller owns the returned job and must release it once, either with FreeSkinJob or by
  // handing it to RunSkinJob.
  SkinJob* Make(int32_t bones, int32_t blends, bool needsMatrix) {
    SkinJob* job = AllocateSkinJob(bones, blends, needsMatrix);
    job->source = reinterpret_cast<const uint8_t*>(source.data());
    job->destination = reinterpret_cast<uint8_t*>(destination.data());
    job->sourceStride = job->destinationStride = kStride;
    job->normalOffset = kNormalOffset;
    job->tangentOffset = kTangentOffset;
    job->hasNormals = 1;
    job->hasTangents = 1;
    job->vertexCount = 2;
    job->bonesPerVertex = 1;
    job->boneWeights = weights.data();
    job->boneCount = bones;
    job->blendCount = blends;
    return job;
  }
};

TEST(SkinJobs, LayoutAndRunsWithBonesBlendShapesOrNeither) {
  JobFixture fixture;
  for (int v = 0; v < 2; ++v) {
    fixture.source[v * 10 + 0] = 1;
    fixture.source[v * 10 + 4] = 1;
  }
  // Bones: the job's matrices are 64-byte aligned and follow the header; weights follow them.
  SkinJob* job = fixture.Make(2, 1, true);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(job->matrices) % 64);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(job->matrices + 2), reinterpret_cast<uint8_t*>(job->blendWeights));
  EXPECT_EQ(1, job->freeAfterRun);
  // The blend weight was requested to check the layout. No blend data is attached, so the count
  // goes back to 0 before the run.
  job->blendCount = 0;
  job->matrices[0].SetTranslate({0, 5, 0});
  job->matrices[1].SetIdentity();
  uint8_t* mapped = reinterpret_cast<uint8_t*>(fixture.destination.data());
  // With no ordinary destination, the result can reach the buffer only through the override.
  job->destination = nullptr;
  job->destinationOverride = mapped;
  RunSkinJob(job);  // freed by the run
  // Bone 0 adds 5 to a y of 0 in both vertices. The identity matrix of bone 1 is never referenced
  // by the weights.
  EXPECT_EQ(5.0f, fixture.destination[1]);
  EXPECT_EQ(5.0f, fixture.destination[11]);

  // Neither: a copy, then the directions of the root's 3x3 when a matrix is given.
  std::fill(fixture.destination.begin(), fixture.destination.end(), -1.0f);
  job = fixture.Make(0, 0, true);
  // A matrix can be requested without bones, and it must then exist even though the bone count is
  // 0.
  ASSERT_NE(nullptr, job->matrices);
  job->matrices[0].SetScale({2, 2, 2});
  // Execute called directly leaves the job alive, unlike RunSkinJob, so it is freed explicitly
  // afterwards.
  job->Execute();
  EXPECT_EQ(2.0f, fixture.destination[0]);
  EXPECT_EQ(1.0f, fixture.destination[4]) << "only the first three floats are transformed";
  FreeSkinJob(job);
  job = fixture.Make(0, 0, false);
  EXPECT_EQ(nullptr, job->matrices);
  job->vertexCount = 0;
  std::fill(fixture.destination.begin(), fixture.destination.end(), -1.0f);
  job->Execute();
  EXPECT_EQ(-1.0f, fixture.destination[0]) << "a job for no vertices writes nothing";
  FreeSkinJob(job);
  // Freeing null is allowed and does nothing.
  FreeSkinJob(nullptr);
}

TEST(SkinJobs, BlendShapesAreAppliedBeforeTheBones) {
  JobFixture fixture;
  MeshBlendShapeData data{};
  data.shapes.PushBack({0, 1, 0, 0});
  // The one delta moves vertex 1 by 3 in z, which is float 12 of the buffer. Vertex 0 has no delta
  // and stays at 0.
  data.vertices.PushBack({{0, 0, 3}, {0, 0, 0}, {0, 0, 0}, 1});
  data.fullWeights.PushBack(100);
  data.channels.PushBack(BlendShapeChannel{});
  data.channels[0].firstFrame = 0;
  data.channels[0].frameCount = 1;
  SkinJob* job = fixture.Make(1, 1, true);
  // The weight equals the frame's full weight of 100, so the delta applies whole.
  job->blendWeights[0] = 100;
  job->blendData = &data;
  job->matrices[0].SetScale({2, 2, 2});
  job->Execute();
  EXPECT_EQ(0.0f, fixture.destination[2]);
  // Blending first gives (0 + 3) * 2 = 6; scaling first would leave 3.
  EXPECT_EQ(6.0f, fixture.destination[12]) << "the delta is added and then scaled";
  EXPECT_EQ(0.0f, fixture.source[12]) << "the source is left alone";
  // Blend shapes alone: the blended vertices are copied.
  job->boneCount = 0;
  job->Execute();
  // The scale matrix is still in the job, yet the result is 3 and not 6: with blend shapes and no
  // bones it is not applied.
  EXPECT_EQ(3.0f, fixture.destination[12]);
  FreeSkinJob(job);
  // The job kept a pointer to this data, so the arrays are released after the job is freed.
  data.vertices.FreeStorage();
  data.shapes.FreeStorage();
  data.channels.FreeStorage();
  data.fullWeights.FreeStorage();
}

}  // namespace
