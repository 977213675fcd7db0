// The vertex writers, the render scratch, the quad index pattern, the vertex record's layout, the
// billboard kernel choice and step, and the mesh batch table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_module_slots.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_billboard_vertices.h"
#include "particles/rendering/particle_mesh_batches.h"
#include "particles/rendering/particle_vertex_layout.h"
#include "particles/rendering/particle_vertex_writers.h"
#include "particles/tests/rendering/particle_test_particles.h"
#include "particles/modules/sprite_sheet_module.h"

namespace {

// The count passed is in indices, six per quad. Slots prefilled with 0xBEEF show how far each call
// wrote, so an overrun or a partly written quad fails the comparison.
TEST(ParticleQuadIndices, WholeQuadsOnlyAndTheSamePatternAsAPlainLoop) {
  std::vector<uint16_t> out(16, 0xBEEF);
  WriteParticleQuadIndices(out.data(), 6);
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 7), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0xBEEF}));
  // Refilled so that indices left by the first call cannot pass for output of the second.
  std::fill(out.begin(), out.end(), 0xBEEF);
  // 14 indices hold two whole quads (12) and two spare slots, which must keep 0xBEEF.
  WriteParticleQuadIndices(out.data(), 14);
  const std::vector<uint16_t> two{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 0xBEEF, 0xBEEF};
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 14), two);
  // Counts on both sides of the eight-quad groups, up to the largest list.
  for (uint32_t quads : {7u, 8u, 9u, 61u, 16384u}) {
    // One element more than the list needs is the guard read after the loop. At 16384 quads the
    // last vertex is 4 * 16383 + 3 = 65535, the highest number a 16-bit index can hold.
    std::vector<uint16_t> got(6 * quads + 1, 0xBEEF);
    WriteParticleQuadIndices(got.data(), 6 * quads);
    for (uint32_t q = 0; q < quads; ++q) {
      const uint16_t expected[6] = {static_cast<uint16_t>(4 * q),     static_cast<uint16_t>(4 * q + 1),
                                    static_cast<uint16_t>(4 * q + 2), static_cast<uint16_t>(4 * q),
                                    static_cast<uint16_t>(4 * q + 2), static_cast<uint16_t>(4 * q + 3)};
      ASSERT_EQ(std::memcmp(&got[6 * q], expected, sizeof expected), 0) << quads << " quads, quad " << q;
    }
    EXPECT_EQ(got.back(), 0xBEEF);
  }
}

// Row lengths are rounded up to a multiple of four elements. For 9 particles each four-byte row
// takes 12 * 4 = 48 bytes, which gives the offsets 48, 96, 144 and 192 below.
TEST(ParticleRenderScratch, CarvesOneBlockInOrder) {
  ParticleRenderScratch scratch;
  ASSERT_TRUE(ParticleRenderScratch::Allocate(scratch, 9, true, true, false));
  // The record is captured by reference, so after the next Allocate the same lambda measures from
  // the new block's start.
  auto at = [&](const void* p) { return reinterpret_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(scratch.colors); };
  EXPECT_EQ(reinterpret_cast<uintptr_t>(scratch.colors) % 16, 0u);
  EXPECT_EQ(at(scratch.sizesX), 48);
  EXPECT_EQ(at(scratch.sizesY), 96);
  EXPECT_EQ(at(scratch.sizesZ), 144);
  EXPECT_EQ(at(scratch.sheetFrames), 192);
  EXPECT_EQ(scratch.sortPairs, nullptr);
  // The whole 240-byte block is writable (ASan checks the end).
  std::memset(scratch.colors, 0xAB, 240);
  scratch.Release();

  // 5 particles round up to 8, so a row is 32 bytes. Without separate sizes per axis there is one
  // size row, at 32, and the Y and Z pointers alias it; the sheet row follows at 64 and the sort
  // pairs at 96. The pairs take the remaining 64 bytes, eight per particle.
  ASSERT_TRUE(ParticleRenderScratch::Allocate(scratch, 5, true, false, true));
  EXPECT_EQ(scratch.sizesY, scratch.sizesX);
  EXPECT_EQ(scratch.sizesZ, scratch.sizesX);
  EXPECT_EQ(at(scratch.sheetFrames), 64);
  EXPECT_EQ(at(scratch.sortPairs), 96);
  std::memset(scratch.colors, 0xAB, 160);
  scratch.Release();

  // Zero particles count as success, not as a failed allocation, and leave every row pointer null
  // although all the rows were asked for. Callers therefore can't use a null pointer as the sign
  // of failure.
  ASSERT_TRUE(ParticleRenderScratch::Allocate(scratch, 0, true, true, true));
  const void* pointers[6] = {scratch.colors, scratch.sizesX, scratch.sizesY, scratch.sizesZ, scratch.sheetFrames,
                             scratch.sortPairs};
  for (const void* p : pointers) EXPECT_EQ(p, nullptr);
}

// The writers take a word count and move the caller's cursor by exactly that many words. The next
// channel starts where the cursor stops, so a wrong advance would shift the rest of the vertex.
TEST(ParticleVertexWriters, LaneWritersSelectorsAndCursor) {
  // Row r, lane j holds 10r + j.
  float block[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int j = 0; j < 4; ++j) block[r][j] = static_cast<float>(10 * r + j);
  }
  uint32_t out[8] = {};
  uint32_t* cursor = out;
  // The count of 4 includes the trailing word: lane 2 of rows 0, 1 and 2 gives 2, 12 and 22, then
  // the word is copied bit for bit.
  WriteLaneThenWord(cursor, 4, 2, &block[0][0], 0x12345678u);
  ASSERT_EQ(cursor - out, 4);
  float f[3];
  std::memcpy(f, out, sizeof f);
  EXPECT_EQ(f[0], 2.0f);
  EXPECT_EQ(f[1], 12.0f);
  EXPECT_EQ(f[2], 22.0f);
  EXPECT_EQ(out[3], 0x12345678u);
  cursor = out;
  // With a count of 1 no lane value is written and the word lands in the first slot.
  WriteLaneThenWord(cursor, 1, 2, &block[0][0], 7u);
  EXPECT_EQ(cursor - out, 1);
  EXPECT_EQ(out[0], 7u);
  cursor = out;
  // A count of 0 must leave the cursor alone, so a vertex without this channel needs no branch at
  // the call.
  WriteLane(cursor, 0, 1, &block[0][0]);
  EXPECT_EQ(cursor, out);

  // A first table of four entries (u, v rows); only selector element 9 (corner 2, lane 1) names entry 3.
  float table[4][2][4] = {};
  for (int e = 0; e < 4; ++e) {
    for (int j = 0; j < 4; ++j) {
      table[e][0][j] = static_cast<float>(100 * e + j);
      table[e][1][j] = static_cast<float>(100 * e + 50 + j);
    }
  }
  int32_t selectors[16] = {};
  // Selectors are indexed by 4 * corner + lane, here 4 * 2 + 1 = 9. The others stay 0, so reading
  // a wrong one would yield 1 and 51 from entry 0 instead of 301 and 351.
  selectors[9] = 3;
  cursor = out;
  WriteTexCoordEntry(cursor, 2, 2, 1, &table[0][0][0], selectors);
  ASSERT_EQ(cursor - out, 2);
  std::memcpy(f, out, 8);
  EXPECT_EQ(f[0], 301.0f);
  EXPECT_EQ(f[1], 351.0f);

  const uint32_t words[5] = {1, 2, 3, 4, 5};
  cursor = out;
  WriteWords(cursor, 5, words);
  EXPECT_EQ(cursor - out, 5);
  EXPECT_EQ(std::memcmp(out, words, sizeof words), 0);
}

// Offsets are running sums of the channel sizes, mostly in bit order. Bit 2 is the exception: it
// comes after the higher bits, as mask 93 shows, where bits 3, 4 and 6 start at 12, 16 and 24 and
// bit 2 at 40.
TEST(ParticleVertexRecord, OffsetsAndStrides) {
  struct Case {
    uint32_t mask;
    uint32_t stride;
    int32_t bit;
    uint32_t offset;
  };
  // Mask 27 sets bits 0, 1, 3 and 4 with sizes 12 + 12 + 4 + 8 = 36. In the full mask bit 2 fills
  // the last 16 bytes, 160 to 176.
  const Case cases[] = {
      {27, 36, 0, 0},   {27, 36, 1, 12},   {27, 36, 3, 24},   {27, 36, 4, 28},
      {16383, 176, 2, 160},
      {93, 56, 3, 12},  {93, 56, 4, 16},   {93, 56, 6, 24},   {93, 56, 2, 40},
      {1 | 8 | 128, 28, 7, 16},
  };
  for (const Case& c : cases) {
    uint32_t offsets[kParticleVertexChannelCount] = {};
    EXPECT_EQ(ComputeParticleVertexOffsets(c.mask, offsets), c.stride) << c.mask;
    EXPECT_EQ(offsets[c.bit], c.offset) << c.mask << " bit " << c.bit;
  }
  // Completing a mask adds bit 0 in both cases and bit 4 when bit 5 needs it.
  EXPECT_EQ(CompleteParticleChannelMask(32u), 1u | 16u | 32u);
  // Bit 20 lies beyond the known channels and is dropped, leaving 8 + 1 = 9.
  EXPECT_EQ(CompleteParticleChannelMask(8u | (1u << 20)), 9u);
}


// Particles are written in groups of four, so five particles fill eight slots and 8 * 4 = 32
// vertices. The three spare slots must look like the last particle rather than hold stale data.
TEST(ParticleBillboardStep, PaddingCornersAndDefaultChannels) {
  ParticleBuffer buffer;
  FillTestParticles(buffer, 5);
  TestParticleScratch scratch(5);
  ParticleRenderState state = PlainState(kDefaultVertexChannels);
  ParticleModule* modules[9] = {};
  const std::vector<uint8_t> bytes = WriteTestBillboards(state, modules, buffer, scratch.view, 32);
  // 32 vertices written, nothing after them.
  EXPECT_EQ(bytes[36 * 32], 0xCD);
  for (int32_t v = 0; v < 32; ++v) {
    // Slots 5 to 7 map back to particle 4; vertex 23, for example, gives 23 / 4 = 5, held at 4.
    // The scratch has its own colour 0xFF000005 in slot 5, so the colour check also proves that
    // the padding repeats particle 4's colour.
    const int32_t particle = std::min(v / 4, 4);
    SCOPED_TRACE(v);
    // The state's view basis is all zeros, so every corner sits at the centre; the flat base
    // normal; the colour word; the unit square's corner k.
    EXPECT_EQ(VertexFloat(bytes, 36, v, 0), static_cast<float>(particle));
    EXPECT_EQ(VertexFloat(bytes, 36, v, 20), -1.0f);
    uint32_t color;
    std::memcpy(&color, bytes.data() + 36 * v + 24, 4);
    EXPECT_EQ(color, 0xFF000000u + static_cast<uint32_t>(particle));
    const float u[4] = {0, 1, 1, 0}, w[4] = {1, 1, 0, 0};
    EXPECT_EQ(VertexFloat(bytes, 36, v, 28), u[v % 4]);
    EXPECT_EQ(VertexFloat(bytes, 36, v, 32), w[v % 4]);
  }
  // Vertices 21 to 32 repeat the fifth particle byte for byte.
  for (int32_t v = 20; v < 32; ++v) EXPECT_EQ(std::memcmp(&bytes[36 * v], &bytes[36 * (16 + v % 4)], 36), 0) << v;
}

// Limits apply to the larger side and both sides are scaled by the same factor, which keeps the
// aspect. Results are half sizes: 2 x 1 under a limit of 1 becomes 1 x 0.5, returned as 0.5 and
// 0.25.
TEST(ParticleBillboardStep, SizeClampAliveTestAndZeroSizes) {
  ParticleRenderState state = PlainState(kDefaultVertexChannels);
  state.maxSizeOffset = 1.0f;  // upper limit 1 at every depth
  float hX, hY;
  ClampParticleSize(state, 2.0f, 1.0f, 5.0f, 0.5f, hX, hY);
  EXPECT_FLOAT_EQ(hX, 0.5f);
  EXPECT_FLOAT_EQ(hY, 0.25f);
  // With both sides zero there is no larger side to divide by; the result has to be exactly 0, as
  // a NaN would fail this comparison.
  ClampParticleSize(state, 0.0f, 0.0f, 5.0f, 0.5f, hX, hY);
  EXPECT_EQ(hX, 0.0f);
  EXPECT_EQ(hY, 0.0f);
  // A negative lower limit draws nothing; a negative upper limit leaves only the lower one.
  state.minSizeOffset = -1.0f;
  ClampParticleSize(state, 2.0f, 1.0f, 5.0f, 0.5f, hX, hY);
  EXPECT_EQ(hX, 0.0f);
  // The larger side grows from 2 to the lower limit of 3, so its half is 1.5.
  state.minSizeOffset = 3.0f;
  state.maxSizeOffset = -1.0f;
  ClampParticleSize(state, 2.0f, 1.0f, 5.0f, 0.5f, hX, hY);
  EXPECT_FLOAT_EQ(hX, 1.5f);

  // Through the writer: the size channel holds the full drawn size, and a particle at the age limit
  // gets (0, 0, 0).
  ParticleBuffer buffer;
  FillTestParticles(buffer, 2);
  buffer.normalizedAge[1] = kAliveAgeLimit;
  // FillTestParticles already padded the buffer with particle 1's former age, so the spare slots
  // have to be filled again after the change.
  buffer.PadToMultipleOfFour();
  TestParticleScratch scratch(2);
  scratch.sizesX[0] = 2.0f;
  // Assigning a new state also discards the lower limit of 3 set above, which would otherwise
  // enlarge the sizes checked below.
  state = PlainState(kParticleChannelPosition | kParticleChannelSize);
  state.maxSizeOffset = 1.0f;
  ParticleModule* modules[9] = {};
  const std::vector<uint8_t> bytes = WriteTestBillboards(state, modules, buffer, scratch.view, 16);
  EXPECT_FLOAT_EQ(VertexFloat(bytes, 24, 0, 12), 1.0f);
  EXPECT_FLOAT_EQ(VertexFloat(bytes, 24, 0, 16), 0.5f);
  // Vertex 4 is the first corner of particle 1, the one at the age limit.
  for (uint32_t byte : {12u, 16u, 20u}) EXPECT_EQ(VertexFloat(bytes, 24, 4, byte), 0.0f);
}

// A sheet position of 0.7 over 8 frames is 5.6: frame 5 is shown and blends into frame 6 by 0.6.
// On 4 x 2 tiles each frame is 0.25 wide and 0.5 high, and row 1 is the lower half because v grows
// upwards.
TEST(ParticleBillboardStep, SheetFramesFlipsAndScriptVectors) {
  ParticleBuffer buffer;
  FillTestParticles(buffer, 1);
  TestParticleScratch scratch(1);
  scratch.sheet.assign(8, 0.7f);
  // The view is pointed at the row after assign, since growing the vector can move its storage.
  scratch.view.sheetFrames = scratch.sheet.data();
  const uint32_t mask = kParticleChannelPosition | kParticleChannelTexCoord0 | kParticleChannelTexCoord1Blend;
  ParticleRenderState state = PlainState(mask);
  state.renderFlags = 4u | (2u << kRenderFlagTilesYShift) | (3u << kRenderFlagSheetChannelShift) | kRenderFlagSheetFrames;
  state.sheetFrameCount = 8.0f;
  state.inverseTilesX = 0.25f;
  state.inverseTilesY = 0.5f;
  ParticleModule* modules[9] = {};
  std::vector<uint8_t> bytes = WriteTestBillboards(state, modules, buffer, scratch.view, 16);
  const uint32_t stride = 36;  // position 12, uv 8, second uv with blend and frame 16
  // Frame 5 (row 1, column 1): corner 0 (left, top), corner 2 (right, bottom).
  EXPECT_FLOAT_EQ(VertexFloat(bytes, stride, 0, 12), 0.25f);
  EXPECT_FLOAT_EQ(VertexFloat(bytes, stride, 0, 16), 0.5f);
  EXPECT_FLOAT_EQ(VertexFloat(bytes, stride, 2, 12), 0.5f);
  EXPECT_FLOAT_EQ(VertexFloat(bytes, stride, 2, 16), 0.0f);
  // The next frame (6: row 1, column 2), the blend and the sheet position.
  EXPECT_FLOAT_EQ(VertexFloat(bytes, stride, 0, 20), 0.5f);
  EXPECT_FLOAT_EQ(VertexFloat(bytes, stride, 1, 20), 0.75f);
  EXPECT_NEAR(VertexFloat(bytes, stride, 0, 28), 0.6f, 1e-5f);
  EXPECT_NEAR(VertexFloat(bytes, stride, 0, 32), 5.6f, 1e-5f);

  // Both flips always drawn: corner 0 shows the texture's (right, bottom).
  SpriteSheetModule sheet;
  sheet.flipUChance = 1.0f;
  sheet.flipVChance = 1.0f;
  modules[kRenderModuleSpriteSheet] = &sheet;
  // Replacing the flags switches the sheet off, so the corners span the whole texture. Corner 0 is
  // normally (0, 1) and, flipped both ways, becomes (1, 0).
  state.renderFlags = kRenderFlagRandomFlips;
  bytes = WriteTestBillboards(state, modules, buffer, scratch.view, 16);
  EXPECT_EQ(VertexFloat(bytes, stride, 0, 12), 1.0f);
  EXPECT_EQ(VertexFloat(bytes, stride, 0, 16), 0.0f);
  modules[kRenderModuleSpriteSheet] = nullptr;

  // The first script vector row has storage, the second none: its channel is four zeros.
  ASSERT_TRUE(buffer.scriptVectors[0].ReserveElements(4));
  // Four elements cover the single particle's padded group; the values checked come from element
  // 0.
  buffer.scriptVectors[0].size = 4;
  for (int k = 0; k < 4; ++k) buffer.scriptVectors[0][0].v[k] = static_cast<float>(k + 1);
  // The stride is 12 + 16 + 16 = 44, with the two vectors at 12 and 28. A row without storage
  // still takes up its 16 bytes, so the layout does not depend on which rows are filled.
  state = PlainState(kParticleChannelPosition | kParticleChannelScriptVector0 | kParticleChannelScriptVector1);
  bytes = WriteTestBillboards(state, modules, buffer, scratch.view, 16);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(VertexFloat(bytes, 44, 3, 12 + 4 * k), static_cast<float>(k + 1));
    EXPECT_EQ(VertexFloat(bytes, 44, 3, 28 + 4 * k), 0.0f);
  }
}

// The choice rests on settings, flags and the buffer's two 3D switches, so an empty buffer is
// enough here.
TEST(ParticleBillboardKernels, ChoiceByModePivotSizeAndAlignment) {
  struct Case {
    uint16_t mode;
    Float3 pivot;
    bool size3D, rotation3D;
    int32_t alignment;
    uint32_t flags;
    ParticleBillboardKernel expected;
  };
  const Float3 zero{0, 0, 0}, pivot{0.5f, 0, 0};
  // In mode 0 a pivot or 3D size needs the full kernel, and alignment 3 selects the camera-facing
  // pair even with the uniform rotation flag set. Modes 2 and 3 share one kernel until a pivot
  // separates them, and modes without a billboard give kBillboardKernelNone.
  const Case cases[] = {
      {0, zero, false, false, 0, 0, kFacingKernel},
      {0, zero, true, false, 0, 0, kFacingKernelFull},
      {0, pivot, false, false, 0, 0, kFacingKernelFull},
      {0, zero, false, true, 0, kRenderFlagUniformRotation, kFacingKernel3DUniform},
      {0, pivot, false, true, 0, 0, kFacingKernelFull3D},
      {0, zero, false, false, 3, kRenderFlagUniformRotation, kFacingKernelTowardCamera},
      {0, pivot, false, true, 3, 0, kFacingKernelTowardCamera3D},
      {1, zero, false, false, 0, 0, kStretchedQuadKernel},
      {1, zero, true, false, 0, 0, kStretchedQuadKernelPivoted},
      {2, zero, false, false, 0, 0, kAxisQuadKernel},
      {3, zero, false, false, 0, 0, kAxisQuadKernel},
      {2, pivot, false, false, 0, 0, kHorizontalQuadKernelPivoted},
      {3, pivot, false, false, 0, 0, kVerticalQuadKernelPivoted},
      {4, zero, false, false, 0, 0, kBillboardKernelNone},
      {9, zero, false, false, 0, 0, kBillboardKernelNone},
  };
  for (const Case& c : cases) {
    ParticleRenderState state{};
    state.settings.renderMode = c.mode;
    state.settings.pivot = c.pivot;
    state.settings.alignment = c.alignment;
    state.renderFlags = c.flags;
    ParticleBuffer buffer;
    buffer.has3DSize = c.size3D;
    buffer.has3DRotation = c.rotation3D;
    EXPECT_EQ(ChooseBillboardKernel(state.settings, state, buffer), c.expected) << "mode " << c.mode;
  }
}

// Entry k of the table holds where batch k ends, so the last entry holds the totals. A batch must
// stay within 16-bit vertex numbers: 300 vertices fit 218 times (65400), so 500 particles split
// into 218, 218 and 64.
TEST(ParticleMeshBatches, BoundariesTotalsAndTheLimitWarning) {
  MeshParticleList list{};
  list.meshCount = 1;
  list.meshes[0].indexCount = 7;  // two whole triangles and a stray index
  uint32_t vertices[1] = {300};
  BuildMeshBatchTable(list, vertices, nullptr, 500);
  ASSERT_EQ(list.batchCount, 3);
  EXPECT_EQ(list.batchFirstParticle[0], 218u);
  EXPECT_EQ(list.batchVertexOffset[0], 218u * 300u);
  EXPECT_EQ(list.batchIndexOffset[0], 218u * 6u);
  EXPECT_EQ(list.batchFirstParticle[1], 436u);
  // The totals after the last batch: whole triangles only.
  EXPECT_EQ(list.batchFirstParticle[2], 500u);
  EXPECT_EQ(list.batchVertexOffset[2], 150000u);
  EXPECT_EQ(list.batchIndexOffset[2], 3000u);

  list = MeshParticleList{};
  list.meshCount = 1;
  list.meshes[0].indexCount = 3;
  // Two copies of 40000 vertices would pass the 16-bit range, so each batch holds one particle and
  // ten particles ask for ten batches. The table stops at its limit, with particles 8 and 9 in no
  // batch, and one warning is reported.
  vertices[0] = 40000;
  ReportCapture capture;
  BuildMeshBatchTable(list, vertices, nullptr, 10);
  EXPECT_EQ(list.batchCount, kMaxMeshBatches);
  EXPECT_EQ(list.batchFirstParticle[7], 8u);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Reports().back().flags, static_cast<uint32_t>(kMeshBatchWarningFlags));
  EXPECT_NE(capture.Last().find("524281"), std::string::npos) << capture.Last();
  EXPECT_NE(capture.Last().find("524280"), std::string::npos) << capture.Last();
}

// The choice depends on the seed alone, so a particle keeps its mesh from frame to frame while the
// mesh count stays the same.
TEST(ParticleMeshBatches, SeveralMeshesShareTheUnitRangeBySeed) {
  // Against the seeding rule written out: the first xorshift output of the seed less the offset.
  for (uint32_t seed : {1u, 77u, 0x43ADB1A1u, 0xFFFFFFFFu}) {
    const uint32_t s = seed - kMeshChoiceSeedOffset;
    // The first xorshift output needs just the first and fourth state words, so the two between
    // them appear only as steps of this nested product.
    const uint32_t w0 = ((s * 1812433253u + 1u) * 1812433253u + 1u) * 1812433253u + 1u;
    const uint32_t t = s ^ (s << 11);
    // The low 23 bits divided by 2^23 give a value in [0, 1), which three meshes split into equal
    // thirds: 0.5 * 3 = 1.5 picks mesh 1.
    const float u = static_cast<float>((w0 ^ (w0 >> 19) ^ t ^ (t >> 8)) & 0x7FFFFFu) / 8388608.0f;
    const int32_t expected = std::min(static_cast<int32_t>(u * 3.0f), 2);
    EXPECT_EQ(ChooseParticleMesh(seed, 3), expected) << seed;
  }
  // A single mesh is index 0 whatever the seed.
  EXPECT_EQ(ChooseParticleMesh(12345u, 1), 0);
}

}  // namespace
