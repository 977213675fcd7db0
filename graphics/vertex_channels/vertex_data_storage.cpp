/*
 * Rebuilds a vertex data's layout from its stored channel mask and records, then makes the zeroed
 * block meant for the stored vertices. The two steps share the VertexData: the first leaves the
 * layout and vertex count in it, and the second measures the stored size against them, so it must
 * come after. Stored values that cannot be used are reported and cost the record some or all of
 * its channels.
 */
#include "graphics/vertex_channels/vertex_data_storage.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {
// The oldest form numbered the tangent bit 5.
uint32_t UpgradeOldestChannelMask(uint32_t mask) { return (mask & 0x1F) | (((mask >> 5) << 7) & 0xFF); }

void EmptyVertexData(VertexData& vertexData) {
  VertexData empty;
  vertexData.Swap(empty);  // the old block goes with empty
}
}  // namespace

bool RebuildStoredVertexLayout(VertexData& vertexData, uint32_t storedMask, uint32_t vertexCount,
                               const VertexChannelInfo* records, uint32_t recordCount) {
  VertexChannelInfo channels[kVertexChannelCount] = {};
  uint32_t mask = storedMask;
  bool known = true;
  switch (recordCount) {
    case kStoredChannelRecordsNone:
      // Keeps bits 0-4 and moves bit 5 to bit 7: 0x23 becomes 0x83, which is position, normal and
      // tangent.
      mask = UpgradeOldestChannelMask(storedMask);
      break;
    case kStoredChannelRecordsOld:
      for (int i = 0; i < 5; ++i) channels[i] = records[i];
      // The sixth old record is the tangent, now channel 7; channels 5 and 6 stay zeroed and so
      // absent.
      channels[kChannelTangent] = records[5];
      if (channels[kChannelColor].format == kVertexFormatUNorm8) channels[kChannelColor].dimension = 4;
      break;
    case kStoredChannelRecords:
      std::memcpy(channels, records, sizeof channels);
      break;
    default:
      ENGINE_ERROR("Vertex data holds %u channel records; only 0, 6 and 8 are known, so it gets no channels",
                   recordCount);
      mask = 0;
      known = false;
      break;
  }
  uint32_t streamMasks[kVertexStreamCount] = {};
  VertexChannelFormat formats[kVertexChannelCount] = {};
  uint32_t present = 0;
  for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
    if (channels[i].dimension == 0) continue;
    if (channels[i].stream >= kVertexStreamCount || channels[i].format >= kVertexFormatCount) {
      ENGINE_ERROR("Vertex data channel %u names stream %u and format %u, which do not exist; the channel is dropped",
                   i, channels[i].stream, channels[i].format);
      continue;
    }
    streamMasks[channels[i].stream] |= 1u << i;
    formats[i] = {channels[i].format, channels[i].dimension};
    present |= 1u << i;
  }
  // Stream strides are 8-bit: a stored stream of more than 255 bytes a vertex cannot be laid out.
  for (uint32_t s = 0; s < kVertexStreamCount; ++s) {
    uint32_t stride = 0;
    for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
      if ((streamMasks[s] & (1u << i)) != 0) stride += GetVertexFormatSize(formats[i].format) * formats[i].dimension;
    }
    // One float32 channel of dimension 64 already makes 4 x 64 = 256 and is refused.
    if (stride > 255) {
      ENGINE_ERROR("Vertex data stream %u holds %u bytes a vertex, more than a stream can; it gets no channels", s,
                   stride);
      present = 0;
      // With only present cleared, the else branch below would still build default channels from
      // mask.
      mask = 0;
      known = false;
      std::memset(streamMasks, 0, sizeof streamMasks);
      break;
    }
  }
  uint8_t* keptData = vertexData.data;
  const bool keptOwner = vertexData.ownsData;
  // Detached first so that the block does not go with fresh, which carries the old state out of
  // scope; it is put back below.
  vertexData.data = nullptr;
  {
    VertexData fresh;
    vertexData.Swap(fresh);
  }
  vertexData.data = keptData;
  vertexData.ownsData = keptOwner;
  // Usable records alone decide the channels; the mask counts only when they give none, and then
  // with default formats and streams.
  if (present != 0) {
    vertexData.BuildLayout(vertexCount, present, kAllVertexChannels & ~present, streamMasks, formats);
  } else {
    vertexData.BuildLayout(vertexCount, mask, kAllVertexChannels & ~mask, kDefaultStreamChannelMasks,
                           kDefaultChannelFormats);
  }
  // Dropping a single bad channel above still returns true.
  return known;
}

uint8_t* PrepareStoredVertexBlock(VertexData& vertexData, uint32_t storedSize) {
  // A view's array is only forgotten, since this record does not own it.
  if (vertexData.ownsData && vertexData.data != nullptr) FreeTagged(vertexData.data, kMemoryTagVertexData);
  vertexData.data = nullptr;
  vertexData.ownsData = true;
  const uint64_t needed = vertexData.ComputeLayoutEnd();
  if (storedSize < needed) {
    ENGINE_ERROR("Vertex data holds %u bytes where its layout of %u vertices needs %llu; it is dropped", storedSize,
                 vertexData.vertexCount, static_cast<unsigned long long>(needed));
    EmptyVertexData(vertexData);
    return nullptr;
  }
  vertexData.dataSize = storedSize;
  if (storedSize == 0) return nullptr;
  // Widened to size_t before the sum, since 32-bit arithmetic would wrap for sizes near 2^32.
  const size_t bytes = size_t{storedSize} + kVertexDataPadding;
  auto* block = static_cast<uint8_t*>(
      AllocateTagged(bytes, kVertexDataAlignment, kMemoryTagVertexData, 0, __FILE__, __LINE__));
  if (block == nullptr) {
    EmptyVertexData(vertexData);
    return nullptr;
  }
  std::memset(block, 0, bytes);
  vertexData.data = block;
  return block;
}
