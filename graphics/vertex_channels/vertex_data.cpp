/*
 * Keeps vertices in one block, divided into aligned streams of interleaved channels, and rebuilds
 * that block when channels, formats or the vertex count change. BuildLayout turns stream masks and
 * formats into offsets, strides and sizes without touching the memory; ChangeLayout and
 * CopyConstruct then get a block and fill it, using ConvertChannels where the layouts differ. A
 * ChangeLayout that fails puts the old layout fields back, so they still describe the old block.
 * ownsData decides whether the block is freed here, since a record can also wrap an outside array.
 * Free functions compute packed offsets and strides from masks and formats alone.
 */
#include "graphics/vertex_channels/vertex_data.h"

#include <cstring>
#include <utility>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/vertex_channels/vertex_channel_conversion.h"

namespace {

// Within this limit a block's size still fits in 32 bits with its padding included.
constexpr uint64_t kLargestDataSize = UINT32_MAX - kVertexDataPadding;

// An absent channel has dimension 0 and counts 0 bytes, which ComputeVertexCopyFlag relies on.
uint32_t ChannelBytes(const VertexChannelInfo& channel) {
  return GetVertexFormatSize(channel.format) * channel.dimension;
}

// Copies elementBytes of each vertex; 4, 8 and 12 bytes move as 32-bit words.
void CopyStridedElements(uint8_t* destination, uint32_t destinationStride, const uint8_t* source,
                         uint32_t sourceStride, uint32_t elementBytes, uint32_t count) {
  // Just the type of words is used: its size makes the memcpy length a compile-time constant. The
  // pointers are the function's parameters, captured by reference and advanced in place.
  auto copyWords = [&](auto words) {
    constexpr size_t kBytes = sizeof(words);
    for (uint32_t v = 0; v < count; ++v) {
      std::memcpy(destination, source, kBytes);
      destination += destinationStride;
      source += sourceStride;
    }
  };
  struct Words1 { uint32_t w[1]; };
  struct Words2 { uint32_t w[2]; };
  struct Words3 { uint32_t w[3]; };
  switch (elementBytes) {
    case 4: copyWords(Words1{}); return;
    case 8: copyWords(Words2{}); return;
    case 12: copyWords(Words3{}); return;
    default:
      for (uint32_t v = 0; v < count; ++v) {
        std::memcpy(destination, source, elementBytes);
        destination += destinationStride;
        source += sourceStride;
      }
  }
}

// Copies sourceBytes and zeroes the rest of destinationBytes of each vertex.
void CopyStridedElementsPadded(uint8_t* destination, uint32_t destinationStride, uint32_t destinationBytes,
                               const uint8_t* source, uint32_t sourceStride, uint32_t sourceBytes, uint32_t count) {
  for (uint32_t v = 0; v < count; ++v) {
    std::memcpy(destination, source, sourceBytes);
    // Needs sourceBytes <= destinationBytes, or the unsigned difference wraps; ConvertChannels
    // comes here just for a wider destination.
    std::memset(destination + sourceBytes, 0, destinationBytes - sourceBytes);
    destination += destinationStride;
    source += sourceStride;
  }
}

// zeroVertices false: the caller writes every vertex byte itself; only the padding is zeroed.
uint8_t* AllocateVertexBlock(uint32_t dataSize, bool zeroVertices = true) {
  // Adding in a 64-bit size_t keeps a dataSize near UINT32_MAX from wrapping to a tiny block.
  const size_t bytes = size_t{dataSize} + kVertexDataPadding;
  auto* block = static_cast<uint8_t*>(
      AllocateTagged(bytes, kVertexDataAlignment, kMemoryTagVertexData, 0, __FILE__, __LINE__));
  if (block != nullptr) {
    if (zeroVertices) {
      std::memset(block, 0, bytes);
    } else {
      std::memset(block + dataSize, 0, kVertexDataPadding);
    }
  }
  return block;
}

// The layout fields of a record, saved and put back around a change that may fail.
struct LayoutFields {
  // data and ownsData are not saved: ChangeLayout assigns them after the last step that can fail,
  // so restoring these fields is enough to match the old block again.
  VertexChannelInfo channels[kVertexChannelCount];
  VertexStreamInfo streams[kVertexStreamCount];
  uint32_t vertexSize, channelMask, vertexCount, dataSize;
  bool cpuTransformable;
  explicit LayoutFields(const VertexData& v)
      : vertexSize(v.vertexSize), channelMask(v.channelMask), vertexCount(v.vertexCount), dataSize(v.dataSize),
        cpuTransformable(v.cpuTransformable) {
    std::memcpy(channels, v.channels, sizeof channels);
    std::memcpy(streams, v.streams, sizeof streams);
  }
  void Restore(VertexData& v) const {
    std::memcpy(v.channels, channels, sizeof channels);
    std::memcpy(v.streams, streams, sizeof streams);
    v.vertexSize = vertexSize;
    v.channelMask = channelMask;
    v.vertexCount = vertexCount;
    v.dataSize = dataSize;
    v.cpuTransformable = cpuTransformable;
  }
};

// Vertex count and data size are not compared, so a record that merely grew can pass, unless the
// new count moves the offset of a later stream.
bool SameLayout(const LayoutFields& old, const VertexData& v) {
  if (std::memcmp(old.channels, v.channels, sizeof old.channels) != 0) return false;
  // Compared by field, as memcmp would also compare any padding bytes in the struct.
  for (int s = 0; s < kVertexStreamCount; ++s) {
    if (old.streams[s].channelMask != v.streams[s].channelMask || old.streams[s].offset != v.streams[s].offset ||
        old.streams[s].stride != v.streams[s].stride) {
      return false;
    }
  }
  return true;
}

}  // namespace

VertexData::VertexData() {
  std::memset(channels, 0, sizeof channels);
  std::memset(streams, 0, sizeof streams);
  vertexSize = 0;
  data = nullptr;
  channelMask = 0;
  vertexCount = 0;
  dataSize = 0;
  cpuTransformable = true;
}

VertexData::~VertexData() {
  // A wrapped array is left to its owner.
  if (ownsData && data != nullptr) FreeTagged(data, kMemoryTagVertexData);
  data = nullptr;
}

// Lets go of the block without freeing it; an owned block must then be freed by whoever took the
// pointer. The layout fields stay as they are.
void VertexData::Release() {
  data = nullptr;
  ownsData = true;
}

// Needs dataSize from a finished layout. The old pointer is overwritten without a free, so the
// record must not own a block at this point.
bool VertexData::AllocateZeroedData() {
  data = AllocateVertexBlock(dataSize);
  ownsData = true;
  return data != nullptr;
}

// Works in 64 bits from offsets and strides because dataSize saturates: 2^28 vertices of 20 bytes
// in one stream end at 5368709120, while dataSize stops at 4294967295.
uint64_t VertexData::ComputeLayoutEnd() const {
  uint64_t end = 0;
  for (const VertexStreamInfo& stream : streams) {
    if (stream.channelMask == 0) continue;
    const uint64_t streamEnd = uint64_t{stream.offset} + uint64_t{stream.stride} * vertexCount;
    if (streamEnd > end) end = streamEnd;
  }
  return end;
}

// Rewrites the layout fields alone; data still points to the old block in its old arrangement. The
// result is the cpuTransformable flag, not success, so an excessive size has to be tested
// separately, as ChangeLayout does.
bool VertexData::BuildLayout(uint32_t newVertexCount, uint32_t addMask, uint32_t removeMask,
                             const uint32_t streamMasks[kVertexStreamCount],
                             const VertexChannelFormat formats[kVertexChannelCount]) {
  vertexCount = newVertexCount;
  // Adding wins over removing: a channel in both masks stays and takes its new format. A requested
  // channel is still dropped if no entry of streamMasks names it.
  const uint32_t requested = (addMask | (channelMask & ~removeMask)) & kAllVertexChannels;
  channelMask = 0;
  vertexSize = 0;
  uint64_t running = 0;
  for (uint32_t s = 0; s < kVertexStreamCount; ++s) {
    VertexStreamInfo& stream = streams[s];
    stream = VertexStreamInfo{};
    const uint32_t mask = streamMasks[s] & requested;
    if (mask == 0) continue;
    channelMask |= mask;
    stream.channelMask = mask;
    uint8_t stride = 0;
    // Channels are packed by ascending index without gaps, and SwapByteOrder depends on that
    // order. A 12-byte channel followed by a 4-byte one get offsets 0 and 12, and the stride is
    // 16.
    for (uint32_t i = 0; i < kVertexChannelCount && (1u << i) <= mask; ++i) {
      if ((mask & (1u << i)) == 0) continue;
      VertexChannelInfo& channel = channels[i];
      channel.stream = static_cast<uint8_t>(s);
      channel.offset = stride;
      // A kept channel retains the format and dimension in its record; formats is not read for it.
      if ((addMask & (1u << i)) != 0) {
        channel.format = formats[i].format;
        channel.dimension = formats[i].dimension;
      }
      stride = static_cast<uint8_t>(stride + ChannelBytes(channel));  // a stream's vertex is at most 255 bytes
    }
    stream.stride = stride;
    // Rounds the start of the stream up: with an alignment of 16, 100 would become (100 + 15) / 16
    // * 16 = 112. Such gaps count in dataSize but not in vertexSize.
    running = (running + kVertexStreamAlignment - 1) / kVertexStreamAlignment * kVertexStreamAlignment;
    // A wrapped offset could look small and pass the limit in ChangeLayout; a saturated one
    // cannot.
    stream.offset = running > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(running);
    vertexSize += stride;
    running += uint64_t{stride} * vertexCount;
  }
  // Cleared entries give absent channels dimension 0 and let SameLayout compare the whole array
  // bytewise.
  for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
    if ((channelMask & (1u << i)) == 0) channels[i] = VertexChannelInfo{};
  }
  dataSize = running > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(running);
  cpuTransformable = ComputeVertexCopyFlag(*this);
  return cpuTransformable;
}

bool VertexData::ChangeLayout(uint32_t newVertexCount, uint32_t addMask, uint32_t removeMask,
                              const uint32_t streamMasks[kVertexStreamCount],
                              const VertexChannelFormat formats[kVertexChannelCount]) {
  // Saved before BuildLayout overwrites the fields, both to undo a failure and to read the old
  // block afterwards.
  const LayoutFields old(*this);
  uint8_t* oldData = data;
  BuildLayout(newVertexCount, addMask, removeMask, streamMasks, formats);
  // Without vertices there is no block, but the new layout is kept for a later call to build on.
  if (vertexCount == 0) {
    if (ownsData && oldData != nullptr) FreeTagged(oldData, kMemoryTagVertexData);
    data = nullptr;
    ownsData = true;
    return true;
  }
  if (ComputeLayoutEnd() > kLargestDataSize) {
    ENGINE_ERROR("VertexData::ChangeLayout: %u vertices of %u bytes are more than a vertex block holds", vertexCount,
                 vertexSize);
    old.Restore(*this);
    return false;
  }
  // If nothing moves inside the block, resizing it replaces the copy per channel. A wrapped array
  // is excluded, as it is not this record's to reallocate.
  if (oldData != nullptr && ownsData && SameLayout(old, *this)) {
    auto* grown = static_cast<uint8_t*>(ReallocateTagged(oldData, size_t{dataSize} + kVertexDataPadding,
                                                         kVertexDataAlignment, kMemoryTagVertexData, 0, __FILE__,
                                                         __LINE__));
    if (grown == nullptr) {
      old.Restore(*this);
      return false;
    }
    // Growing from 100 to 160 bytes clears 60 bytes plus the padding. After shrinking, former
    // vertex bytes lie in the padding, which the next line clears.
    if (dataSize > old.dataSize) std::memset(grown + old.dataSize, 0, dataSize - old.dataSize + kVertexDataPadding);
    std::memset(grown + dataSize, 0, kVertexDataPadding);
    data = grown;
    return true;
  }
  // Zeroed because the copy below writes neither added channels, nor added vertices, nor the gaps
  // between streams.
  uint8_t* block = AllocateVertexBlock(dataSize);
  if (block == nullptr) {
    old.Restore(*this);
    return false;
  }
  if (oldData != nullptr) {
    const uint32_t kept = old.vertexCount < vertexCount ? old.vertexCount : vertexCount;
    // Converts the channels present before and after, whether or not their format changed. The old
    // description comes from the saved copy, as the record already holds the new one.
    ConvertChannels(channels, kept, channelMask & old.channelMask, old.streams, old.channels, oldData, streams, block);
    if (ownsData) FreeTagged(oldData, kMemoryTagVertexData);
  }
  data = block;
  ownsData = true;
  return true;
}

// Expects a record without channels or a block: BuildLayout would keep channels already present,
// and data is overwritten without a free. Channels in mask that the source lacks drop out, since
// its stream masks don't name them.
bool VertexData::CopyConstruct(const VertexData& source, uint32_t mask) {
  VertexChannelFormat formats[kVertexChannelCount];
  uint32_t streamMasks[kVertexStreamCount];
  source.GetChannelFormats(formats);
  source.GetStreamChannelMasks(streamMasks);
  BuildLayout(source.vertexCount, mask, 0, streamMasks, formats);
  const LayoutFields sourceLayout(source);
  // An identical layout is one copy of the block, which needs no zeroing first.
  const bool wholeCopy = source.data != nullptr && SameLayout(sourceLayout, *this) && dataSize == source.dataSize;
  data = AllocateVertexBlock(dataSize, !wholeCopy);
  ownsData = true;
  if (data == nullptr) {
    // Swapping with a fresh record clears the layout, which would otherwise describe vertices
    // without a block.
    VertexData empty;
    Swap(empty);
    return false;
  }
  // A source with a layout but no block yields zeroed vertices.
  if (source.data == nullptr) return true;
  if (wholeCopy) {
    // wholeCopy includes equal sizes, so the source's bytes fit the new block, whose padding is
    // already zeroed.
    std::memcpy(data, source.data, source.dataSize);
  } else {
    ConvertChannels(channels, source.vertexCount, mask & source.channelMask, source.streams, source.channels,
                    source.data, streams, data);
  }
  return true;
}

// The array must stay valid while the record points to it. Streams other than 0 and the other
// channels are not reset, so the record should be empty before the call.
void VertexData::WrapChannelArray(void* array, uint32_t count, uint32_t channel, VertexChannelFormat channelFormat) {
  const uint32_t stride = GetVertexFormatSize(channelFormat.format) * channelFormat.dimension;
  data = static_cast<uint8_t*>(array);
  ownsData = false;
  vertexCount = count;
  vertexSize = stride;
  streams[0] = VertexStreamInfo{1u << channel, 0, static_cast<uint8_t>(stride)};
  dataSize = count * stride;
  channelMask = 1u << channel;
  channels[channel] = VertexChannelInfo{0, 0, channelFormat.format, channelFormat.dimension};
  cpuTransformable = ComputeVertexCopyFlag(*this);
}

// Both layouts must be in place, and both blocks must hold at least count vertices, as the count
// is not checked. Formats and dimensions may differ.
void VertexData::CopyChannels(uint32_t count, uint32_t mask, const VertexData& source, VertexData& destination) {
  ConvertChannels(destination.channels, count, mask, source.streams, source.channels, source.data, destination.streams,
                  destination.data);
}

void VertexData::ConvertChannels(const VertexChannelInfo destinationChannels[kVertexChannelCount], uint32_t count,
                                 uint32_t mask, const VertexStreamInfo sourceStreams[kVertexStreamCount],
                                 const VertexChannelInfo sourceChannels[kVertexChannelCount], const uint8_t* sourceData,
                                 const VertexStreamInfo destinationStreams[kVertexStreamCount],
                                 uint8_t* destinationData) {
  if (count == 0 || sourceData == nullptr || destinationData == nullptr) return;
  for (uint32_t i = 0; i < kVertexChannelCount && (1u << i) <= mask; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const VertexChannelInfo& from = sourceChannels[i];
    const VertexChannelInfo& to = destinationChannels[i];
    const VertexStreamInfo& fromStream = sourceStreams[from.stream & 3];
    const VertexStreamInfo& toStream = destinationStreams[to.stream & 3];
    const uint8_t* source = sourceData + fromStream.offset + from.offset;
    uint8_t* destination = destinationData + toStream.offset + to.offset;
    if (from.format == to.format) {
      const uint32_t size = GetVertexFormatSize(from.format);
      const uint32_t sourceBytes = size * from.dimension;
      const uint32_t destinationBytes = size * to.dimension;
      // A narrower destination takes the leading components; a wider one gets zeros after them.
      if (destinationBytes <= sourceBytes) {
        CopyStridedElements(destination, toStream.stride, source, fromStream.stride, destinationBytes, count);
      } else {
        CopyStridedElementsPadded(destination, toStream.stride, destinationBytes, source, fromStream.stride,
                                  sourceBytes, count);
      }
    } else {
      // On a format change, a position widened to four components gets kVertexUnitValue as its
      // fourth, and other channels get zero.
      ConvertVertexChannel(from.format, to.format, count, source, fromStream.stride, from.dimension, destination,
                           toStream.stride, to.dimension, i == kChannelPosition ? kVertexUnitValue : 0.0f);
    }
  }
}

// The range is not checked against vertexCount, so the caller must keep firstVertex + count within
// it.
void VertexData::ClearChannels(uint32_t firstVertex, uint32_t count, uint32_t mask, VertexData& vertexData) {
  if (vertexData.data == nullptr) return;
  for (uint32_t i = 0; i < kVertexChannelCount && (1u << i) <= mask; ++i) {
    if ((mask & (1u << i)) == 0 || !vertexData.HasChannel(i)) continue;
    const VertexChannelInfo& channel = vertexData.channels[i];
    const VertexStreamInfo& stream = vertexData.streams[channel.stream];
    uint8_t* p = vertexData.data + stream.offset + size_t{firstVertex} * stream.stride + channel.offset;
    // The fill is bytewise: an unorm8 color then holds 255 in each component.
    const int fill = i == kChannelColor ? 0xFF : 0;
    const uint32_t bytes = ChannelBytes(channel);
    for (uint32_t v = 0; v < count; ++v, p += stream.stride) std::memset(p, fill, bytes);
  }
}

// Works in place, and a second call undoes the first. The layout fields steer the walk and are not
// swapped themselves.
void VertexData::SwapByteOrder() {
  if (data == nullptr) return;
  for (const VertexStreamInfo& stream : streams) {
    if (stream.stride == 0) continue;
    uint8_t* vertex = data + stream.offset;
    for (uint32_t v = 0; v < vertexCount; ++v, vertex += stream.stride) {
      uint32_t offset = 0;
      // Offsets are summed in index order instead of read from channel.offset, so channels of
      // one-byte components, which need no swap, must still add their size.
      for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
        if ((stream.channelMask & (1u << i)) == 0) continue;
        const VertexChannelInfo& channel = channels[i];
        const uint32_t size = GetVertexFormatSize(channel.format);
        if (size >= 2) {
          for (uint32_t c = 0; c < channel.dimension; ++c) {
            uint8_t* component = vertex + offset + c * size;
            // Four bytes swap 0 with 3 and 1 with 2.
            for (uint32_t b = 0; b < size / 2; ++b) std::swap(component[b], component[size - 1 - b]);
          }
        }
        offset += size * channel.dimension;
      }
    }
  }
}

// ownsData moves together with data, so the duty to free follows the block.
void VertexData::Swap(VertexData& other) {
  std::swap(channels, other.channels);
  std::swap(streams, other.streams);
  std::swap(vertexSize, other.vertexSize);
  std::swap(data, other.data);
  std::swap(channelMask, other.channelMask);
  std::swap(vertexCount, other.vertexCount);
  std::swap(dataSize, other.dataSize);
  std::swap(cpuTransformable, other.cpuTransformable);
  std::swap(ownsData, other.ownsData);
}

// Absent channels report dimension 0. Together with GetStreamChannelMasks this yields the arrays
// BuildLayout takes, which is how CopyConstruct repeats a layout.
void VertexData::GetChannelFormats(VertexChannelFormat out[kVertexChannelCount]) const {
  for (int i = 0; i < kVertexChannelCount; ++i) out[i] = {channels[i].format, channels[i].dimension};
}

void VertexData::GetStreamChannelMasks(uint32_t out[kVertexStreamCount]) const {
  for (int s = 0; s < kVertexStreamCount; ++s) out[s] = streams[s].channelMask;
}

// Vertex count and stream offsets are not part of the key, so records of different lengths can
// share one.
VertexLayoutKey VertexData::GetLayoutKey() const {
  VertexLayoutKey key;
  std::memcpy(key.channels, channels, sizeof key.channels);
  return key;
}

// Points to the channel in vertex 0; further vertices follow at the stream's stride. The pointer
// must be fetched again after ChangeLayout, which can replace the block.
uint8_t* VertexData::GetChannelData(uint32_t channel) const {
  if (channel >= kVertexChannelCount || !HasChannel(channel) || data == nullptr) return nullptr;
  return data + streams[channels[channel].stream].offset + channels[channel].offset;
}

bool ComputeVertexCopyFlag(const VertexData& v) {
  for (uint32_t channel : {kChannelPosition, kChannelNormal, kChannelTangent}) {
    if (v.channels[channel].dimension != 0 && v.channels[channel].format != kVertexFormatFloat32) return false;
  }
  uint32_t texCoordBytes = 0;
  // The total is tested, not each channel: one float16 channel of three components has 6 bytes and
  // fails, while two of them have 12 and pass.
  for (uint32_t i = kChannelTexCoord0; i <= kChannelTexCoord3; ++i) texCoordBytes += ChannelBytes(v.channels[i]);
  return texCoordBytes % 4 == 0;
}

uint32_t ComputeVertexChannelOffsets(uint32_t mask, const VertexChannelFormat formats[kVertexChannelCount],
                                     VertexChannelInfo out[kVertexChannelCount]) {
  // With a second mask of 0, the second formats argument is never read.
  return ComputeMergedChannelOffsets(mask, formats, 0, formats, out);
}

uint32_t ComputeMergedChannelOffsets(uint32_t maskA, const VertexChannelFormat formatsA[kVertexChannelCount],
                                     uint32_t maskB, const VertexChannelFormat formatsB[kVertexChannelCount],
                                     VertexChannelInfo out[kVertexChannelCount]) {
  const uint32_t mask = maskA | maskB;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    // Where both masks hold a channel, the format from A wins. Entries of out for channels in
    // neither mask are left untouched.
    const VertexChannelFormat& format = (maskA & (1u << i)) != 0 ? formatsA[i] : formatsB[i];
    // The offset is stored in one byte, so each channel must start at 255 or below.
    out[i] = VertexChannelInfo{0, static_cast<uint8_t>(offset), format.format, format.dimension};
    offset += GetVertexFormatSize(format.format) * format.dimension;
  }
  return offset;
}

uint32_t ComputeVertexStride(uint32_t mask, const VertexChannelFormat formats[kVertexChannelCount],
                             uint32_t* offsets) {
  uint32_t size = 0;
  for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    // offsets may be null when just the size is wanted; entries of channels outside mask are not
    // written.
    if (offsets != nullptr) offsets[i] = size;
    size += GetVertexFormatSize(formats[i].format) * formats[i].dimension;
  }
  return size;
}
