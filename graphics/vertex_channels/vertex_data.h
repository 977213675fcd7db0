// VertexData: a mesh's vertices, up to eight channels spread over up to four interleaved streams
// of one zero-padded data block, with the rules that turn a channel set into a byte layout, change
// a layout while keeping the vertices, and copy channels between layouts.
#pragma once

#include <cstdint>

#include "graphics/vertex_channels/vertex_format.h"

struct VertexStreamInfo {
  uint32_t channelMask;  // 0: the stream is not used
  uint32_t offset;       // of the stream's first vertex in the data block
  uint8_t stride;        // bytes per vertex, so at most 255
};

constexpr int32_t kMemoryTagVertexData = 14;
// Spare zero bytes behind the last vertex, and the block's alignment.
constexpr uint32_t kVertexDataPadding = 16;
constexpr uint32_t kVertexDataAlignment = 32;
constexpr uint32_t kVertexStreamAlignment = 16;

class VertexData {
 public:
  VertexData();
  ~VertexData();
  VertexData(const VertexData&) = delete;
  VertexData& operator=(const VertexData&) = delete;

  // Recomputes channels, streams, sizes and the flag for the channel set addMask OR (the present
  // channels AND NOT removeMask); channels of addMask take format and dimension from formats, the
  // others keep theirs. The data block is not touched. Returns the new cpuTransformable.
  bool BuildLayout(uint32_t vertexCount, uint32_t addMask, uint32_t removeMask,
                   const uint32_t streamMasks[kVertexStreamCount], const VertexChannelFormat formats[kVertexChannelCount]);
  // BuildLayout, then carries the vertices over: in place when the layout is unchanged, else by
  // conversion into a new zeroed block. 0 vertices frees the block. False, with the layout and the
  // vertices as they were, when the new block cannot be had.
  bool ChangeLayout(uint32_t vertexCount, uint32_t addMask, uint32_t removeMask,
                    const uint32_t streamMasks[kVertexStreamCount], const VertexChannelFormat formats[kVertexChannelCount]);
  // Makes this (fresh) record a copy of source with only the channels of channelMask. False (and
  // this record left empty) when the block cannot be had.
  bool CopyConstruct(const VertexData& source, uint32_t channelMask);
  // Makes this (fresh) record view array as the one channel of stream 0; it must be discarded with
  // Release, never freed.
  void WrapChannelArray(void* array, uint32_t vertexCount, uint32_t channel, VertexChannelFormat channelFormat);
  // Forgets a viewed array without freeing it.
  void Release();

  // Copies or converts channelMask's channels of vertices 0..vertexCount-1 from source to destination.
  static void CopyChannels(uint32_t vertexCount, uint32_t channelMask, const VertexData& source,
                           VertexData& destination);
  static void ConvertChannels(const VertexChannelInfo destinationChannels[kVertexChannelCount], uint32_t vertexCount,
                              uint32_t channelMask, const VertexStreamInfo sourceStreams[kVertexStreamCount],
                              const VertexChannelInfo sourceChannels[kVertexChannelCount], const uint8_t* sourceData,
                              const VertexStreamInfo destinationStreams[kVertexStreamCount], uint8_t* destinationData);
  // Fills each channel of the mask of vertices firstVertex.. with zeros, the colour with 0xFF.
  static void ClearChannels(uint32_t firstVertex, uint32_t count, uint32_t channelMask, VertexData& vertexData);

  // Reverses the bytes of every float32 and float16 component (data of the other byte order).
  void SwapByteOrder();
  void Swap(VertexData& other);

  void GetChannelFormats(VertexChannelFormat out[kVertexChannelCount]) const;
  void GetStreamChannelMasks(uint32_t out[kVertexStreamCount]) const;
  // The channel records as a layout key.
  VertexLayoutKey GetLayoutKey() const;
  bool HasChannel(uint32_t channel) const { return (channelMask & (1u << channel)) != 0; }
  // Address of vertex 0 of a channel (null when absent or without data) and its stream's stride.
  uint8_t* GetChannelData(uint32_t channel) const;
  uint32_t GetChannelStride(uint32_t channel) const { return streams[channels[channel].stream].stride; }
  // The bytes the layout needs: the end of the last used stream.
  uint64_t ComputeLayoutEnd() const;

  VertexChannelInfo channels[kVertexChannelCount];
  VertexStreamInfo streams[kVertexStreamCount];
  uint32_t vertexSize;
  uint8_t* data;
  uint32_t channelMask;
  uint32_t vertexCount;
  uint32_t dataSize;
  bool cpuTransformable;
  bool ownsData = true;  // false for a view made by WrapChannelArray

 private:
  bool AllocateZeroedData();
};

// True when position, normal and tangent are each absent or float32 and the texture coordinates
// take a multiple of 4 bytes per vertex.
bool ComputeVertexCopyFlag(const VertexData& vertexData);

// The records of one interleaved stream: every channel of the mask in ascending order at the running
// offset, in stream 0; returns the stride. Records of other channels are left as they are.
uint32_t ComputeVertexChannelOffsets(uint32_t channelMask, const VertexChannelFormat formats[kVertexChannelCount],
                                     VertexChannelInfo channels[kVertexChannelCount]);
// The same for the union of both masks, each channel's format from formatsA when it is in maskA.
uint32_t ComputeMergedChannelOffsets(uint32_t maskA, const VertexChannelFormat formatsA[kVertexChannelCount],
                                     uint32_t maskB, const VertexChannelFormat formatsB[kVertexChannelCount],
                                     VertexChannelInfo channels[kVertexChannelCount]);
// Packed size of the mask's channels; each present channel's offset is written when offsets is given.
uint32_t ComputeVertexStride(uint32_t channelMask, const VertexChannelFormat formats[kVertexChannelCount],
                             uint32_t* offsets);
