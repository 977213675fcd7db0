// Layouts from channel sets, layout changes that keep the vertices, copies with a channel subset,
// wrapped arrays, clears and byte-order swaps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/vertex_channels/vertex_data.h"

namespace {

// The tests build VertexData layouts from channel masks, stream masks and formats, write
// recognisable values into the vertices, and check offsets, strides and bytes after an operation.
// In a mask, bit n stands for channel n; one mask names the channels wanted, and an array of masks
// says which stream takes which channel. FillTwoStreamMesh prepares the mesh that many tests start
// from. Each test owns its VertexData objects, so no vertex state passes between tests.
constexpr uint32_t kPositionNormalColor = 0x07;
// Stream 0 takes position and normal (bits 0 and 1), stream 1 takes colour (bit 2).
constexpr uint32_t kTwoStreams[kVertexStreamCount] = {0x03, 0x04, 0, 0};

// Copying the bytes reads a float from any address without alignment or aliasing concerns.
float FloatAt(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, 4);
  return value;
}

// Position and normal in stream 0, colour in stream 1, vertices numbered so each byte is known.
void FillTwoStreamMesh(VertexData& v, uint32_t count) {
  // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
  ASSERT_TRUE(v.ChangeLayout(count, kPositionNormalColor, 0, kTwoStreams, kDefaultChannelFormats));
  for (uint32_t i = 0; i < count; ++i) {
    // Position and normal are interleaved, so the next vertex is one stride (24 bytes) away, not
    // three floats.
    float* p = reinterpret_cast<float*>(v.GetChannelData(kChannelPosition) + i * v.GetChannelStride(kChannelPosition));
    float* n = reinterpret_cast<float*>(v.GetChannelData(kChannelNormal) + i * v.GetChannelStride(kChannelNormal));
    for (int c = 0; c < 3; ++c) {
      p[c] = static_cast<float>(i * 10 + c);
      // The half keeps normals distinct from positions: vertex 1 has position z = 12 and normal z
      // = 12.5.
      n[c] = static_cast<float>(i * 10 + c) + 0.5f;
    }
    uint8_t* color = v.GetChannelData(kChannelColor) + i * v.GetChannelStride(kChannelColor);
    for (int c = 0; c < 4; ++c) color[c] = static_cast<uint8_t>(i * 4 + c);
  }
}

TEST(VertexDataTest, TwoStreamLayoutRoundsStreamOffsetsTo16AndNotTheDataSize) {
  VertexData v;
  FillTwoStreamMesh(v, 3);
  EXPECT_EQ(v.streams[0].stride, 24);
  EXPECT_EQ(v.channels[kChannelNormal].offset, 12);
  EXPECT_EQ(v.streams[0].offset, 0u);
  EXPECT_EQ(v.streams[1].offset, 80u);  // 72 rounded up to 16
  EXPECT_EQ(v.streams[1].stride, 4);
  EXPECT_EQ(v.channels[kChannelColor].stream, 1);
  // Stream 1 starts at 80 and holds 3 x 4 bytes, so the size is 92 and is not rounded up to 96.
  EXPECT_EQ(v.dataSize, 92u);
  EXPECT_EQ(v.vertexSize, 28u);
  EXPECT_EQ(v.channelMask, kPositionNormalColor);
  EXPECT_EQ(v.streams[2].channelMask, 0u);
  EXPECT_EQ(v.streams[2].offset, 0u);
  EXPECT_TRUE(v.cpuTransformable);
  // The 16 spare bytes behind the last vertex are zero.
  for (uint32_t i = 0; i < kVertexDataPadding; ++i) EXPECT_EQ(v.data[v.dataSize + i], 0) << i;
}

TEST(VertexDataTest, ChangingToZeroVerticesFreesTheBlock) {
  VertexData v;
  FillTwoStreamMesh(v, 3);
  ASSERT_NE(v.data, nullptr);
  uint32_t masks[kVertexStreamCount];
  VertexChannelFormat formats[kVertexChannelCount];
  // The current masks and formats are read back first, so the vertex count is the only thing the
  // next call changes.
  v.GetStreamChannelMasks(masks);
  v.GetChannelFormats(formats);
  ASSERT_TRUE(v.ChangeLayout(0, 0, 0, masks, formats));
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.vertexCount, 0u);
  EXPECT_EQ(v.channelMask, kPositionNormalColor);  // the channel set stays
}

TEST(VertexDataTest, GrowingKeepsVerticesInPlaceForOneStreamAndByConversionForTwo) {
  // One stream: the same layout, reallocated; the new vertices read as zero.
  VertexData one;
  // The stream would accept three channels, but only position is requested below, so a vertex
  // takes 12 bytes.
  const uint32_t single[kVertexStreamCount] = {0x07, 0, 0, 0};
  ASSERT_TRUE(one.ChangeLayout(2, 0x01, 0, single, kDefaultChannelFormats));
  reinterpret_cast<float*>(one.data)[0] = 7.0f;
  // Float 5 is the z of the second and last vertex, so the two writes mark both ends of the old
  // data.
  reinterpret_cast<float*>(one.data)[5] = 9.0f;
  // An add mask of 0 adds no channel; the existing position stays and only the count grows.
  ASSERT_TRUE(one.ChangeLayout(4, 0, 0, single, kDefaultChannelFormats));
  EXPECT_EQ(reinterpret_cast<float*>(one.data)[0], 7.0f);
  EXPECT_EQ(reinterpret_cast<float*>(one.data)[5], 9.0f);
  for (int i = 6; i < 12; ++i) EXPECT_EQ(reinterpret_cast<float*>(one.data)[i], 0.0f);

  // Two streams: the second stream moves to its new offset.
  VertexData two;
  FillTwoStreamMesh(two, 3);
  ASSERT_TRUE(two.ChangeLayout(5, 0, 0, kTwoStreams, kDefaultChannelFormats));
  EXPECT_EQ(two.streams[1].offset, 128u);  // 5 x 24 = 120, rounded up
  for (uint32_t i = 0; i < 3; ++i) {
    // The colours lay at offset 80, which in the grown stream 0 falls inside vertex 3, so they
    // must be moved to 128 and not merely kept in place.
    const uint8_t* color = two.GetChannelData(kChannelColor) + i * 4;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(color[c], i * 4 + c);
    EXPECT_EQ(FloatAt(two.GetChannelData(kChannelNormal) + i * 24 + 8), i * 10 + 2 + 0.5f);
  }
  for (uint32_t i = 3; i < 5; ++i) EXPECT_EQ(FloatAt(two.GetChannelData(kChannelPosition) + i * 24), 0.0f);
}

TEST(VertexDataTest, RequestsThatAddNoBytes) {
  VertexData v;
  // A stream mask that takes no channel leaves its record zero and room-less; a channel in addMask
  // with dimension 0 is in the mask but takes no bytes.
  const uint32_t masks[kVertexStreamCount] = {0x01, 0x80, 0x02, 0};
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
  formats[kChannelNormal].dimension = 0;
  ASSERT_TRUE(v.ChangeLayout(2, 0x03, 0, masks, formats));
  EXPECT_EQ(v.streams[1].channelMask, 0u);
  EXPECT_EQ(v.streams[1].stride, 0);
  EXPECT_EQ(v.streams[2].channelMask, 0x02u);
  EXPECT_EQ(v.streams[2].stride, 0);
  EXPECT_EQ(v.channelMask, 0x03u);
  // Only the position's three floats count.
  EXPECT_EQ(v.vertexSize, 12u);
}

TEST(VertexDataTest, CopyConstructKeepsSubsetsAndCopiesWholeLayoutsByteForByte) {
  VertexData source;
  FillTwoStreamMesh(source, 3);
  VertexData whole;
  ASSERT_TRUE(whole.CopyConstruct(source, source.channelMask));
  ASSERT_EQ(whole.dataSize, source.dataSize);
  // The comparison spans the whole block, including the gap between the end of stream 0 at 72 and
  // the start of stream 1 at 80.
  EXPECT_EQ(std::memcmp(whole.data, source.data, source.dataSize), 0);

  VertexData colorOnly;
  ASSERT_TRUE(colorOnly.CopyConstruct(source, 1u << kChannelColor));
  EXPECT_EQ(colorOnly.channelMask, 1u << kChannelColor);
  EXPECT_EQ(colorOnly.dataSize, 12u);
  // Colour is alone in its source stream, so its three values lie back to back and 12 bytes can be
  // compared at once.
  EXPECT_EQ(std::memcmp(colorOnly.data, source.GetChannelData(kChannelColor), 12), 0);
}

TEST(VertexDataTest, WrappedArraysCopyIntoALayoutAndAreNotFreed) {
  std::vector<uint32_t> colors = {0x01020304u, 0x05060708u};
  VertexData view;
  view.WrapChannelArray(colors.data(), 2, kChannelColor, {kVertexFormatUNorm8, 4});
  EXPECT_EQ(view.streams[0].stride, 4);
  EXPECT_EQ(view.dataSize, 8u);
  VertexData target;
  FillTwoStreamMesh(target, 2);
  // The colour is in stream 0 of the view and stream 1 of the target; the copy matches by channel,
  // not by stream.
  VertexData::CopyChannels(2, 1u << kChannelColor, view, target);
  EXPECT_EQ(std::memcmp(target.GetChannelData(kChannelColor), colors.data(), 8), 0);
  // The vector frees this memory itself at the end of the test, so a Release that freed it would
  // cause a double free.
  view.Release();  // the caller's array stays the caller's
}

TEST(VertexDataTest, ClearsFillColourWithOpaqueWhiteAndOthersWithZero) {
  VertexData v;
  FillTwoStreamMesh(v, 3);
  // The range is a first vertex and a count: vertices 1 and 2 are cleared.
  VertexData::ClearChannels(1, 2, kPositionNormalColor, v);
  EXPECT_EQ(FloatAt(v.GetChannelData(kChannelPosition)), 0.0f + 0.0f);  // vertex 0 kept
  // Vertex 0's x was 0 already, so its y of 1 is what shows that the vertex was left alone.
  EXPECT_EQ(FloatAt(v.GetChannelData(kChannelPosition) + 4), 1.0f);
  for (uint32_t i = 1; i < 3; ++i) {
    EXPECT_EQ(FloatAt(v.GetChannelData(kChannelNormal) + i * 24), 0.0f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(v.GetChannelData(kChannelColor)[i * 4 + c], 0xFF);
  }
  EXPECT_EQ(v.GetChannelData(kChannelColor)[0], 0);
}

TEST(VertexDataTest, SwappingByteOrderReversesFloatComponentsOnly) {
  VertexData v;
  // Stream 0 holds position and colour, 12 + 4 = 16 bytes; stream 1 holds the texture pair as two
  // halves, 4 bytes.
  const uint32_t masks[kVertexStreamCount] = {0x05, 0x08, 0, 0};
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
  formats[kChannelTexCoord0] = {kVertexFormatFloat16, 2};
  ASSERT_TRUE(v.ChangeLayout(1, 0x0D, 0, masks, formats));
  // Each byte holds its own index, so any move within the block can be seen.
  for (uint32_t i = 0; i < v.dataSize; ++i) v.data[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> before(v.data, v.data + v.dataSize);
  v.SwapByteOrder();
  EXPECT_EQ(v.data[0], before[3]);  // position x reversed
  EXPECT_EQ(v.data[3], before[0]);
  EXPECT_EQ(v.data[12], before[12]);  // colour bytes stay
  EXPECT_EQ(v.data[15], before[15]);
  const uint32_t uv = v.streams[1].offset;
  EXPECT_EQ(v.data[uv], before[uv + 1]);  // half components reversed in pairs
  EXPECT_EQ(v.data[uv + 2], before[uv + 3]);
  // Reversing twice restores the original, which also covers the bytes not checked one by one.
  v.SwapByteOrder();
  EXPECT_EQ(std::vector<uint8_t>(v.data, v.data + v.dataSize), before);
}

TEST(VertexDataTest, CpuTransformableNeedsFloatGeometryAndWordSizedTexCoords) {
  struct Case {
    uint32_t channel;
    VertexChannelFormat format;
    bool transformable;
  };
  // A texture coordinate passes here when it fills a whole 4-byte word: two halves do, one half (2
  // bytes) and three unorm8 (3 bytes) do not.
  const Case cases[] = {
      {kChannelNormal, {kVertexFormatFloat16, 4}, false},
      {kChannelTangent, {kVertexFormatSNorm8, 4}, false},
      {kChannelColor, {kVertexFormatFloat16, 3}, true},  // colour is not looked at
      {kChannelTexCoord0, {kVertexFormatFloat16, 2}, true},
      {kChannelTexCoord0, {kVertexFormatFloat16, 1}, false},
      {kChannelTexCoord1, {kVertexFormatUNorm8, 3}, false},
  };
  for (const Case& c : cases) {
    VertexData v;
    VertexChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
    formats[c.channel] = c.format;
    // Position is in each layout with its default format, so the one replaced format decides the
    // result.
    EXPECT_EQ(v.BuildLayout(1, 0x01 | (1u << c.channel), 0, kDefaultStreamChannelMasks, formats), c.transformable)
        << c.channel;
  }
}

TEST(VertexDataTest, StrideHelpersPackChannelsInOrder) {
  VertexChannelInfo channels[kVertexChannelCount] = {};
  // 0x8F selects channels 0 to 3 and 7, packed in channel order: the tangent follows 12 + 12 + 4 +
  // 8 = 36 bytes.
  EXPECT_EQ(ComputeVertexChannelOffsets(0x8F, kDefaultChannelFormats, channels), 12u + 12 + 4 + 8 + 16);
  EXPECT_EQ(channels[kChannelTangent].offset, 36);
  EXPECT_EQ(channels[kChannelColor].offset, 24);
  VertexChannelFormat halves[kVertexChannelCount] = {};
  halves[kChannelTexCoord0] = {kVertexFormatFloat16, 2};
  VertexChannelInfo merged[kVertexChannelCount] = {};
  // Position is in both masks, but the second set gives it dimension 0. The total of 16 is the
  // first set's 12 bytes plus 4 for the two halves.
  EXPECT_EQ(ComputeMergedChannelOffsets(0x01, kDefaultChannelFormats, 0x09, halves, merged), 16u);
  EXPECT_EQ(merged[kChannelTexCoord0].format, kVertexFormatFloat16);
  uint32_t offsets[kVertexChannelCount] = {};
  // 0x85 leaves out normal and texture coordinates, so the tangent moves up to 12 + 4 = 16 and the
  // stride is 16 + 16 = 32.
  EXPECT_EQ(ComputeVertexStride(0x85, kDefaultChannelFormats, offsets), 32u);
  EXPECT_EQ(offsets[kChannelTangent], 16u);
}

}  // namespace
