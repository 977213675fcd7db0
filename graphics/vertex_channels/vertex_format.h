// Vertex channels, component formats and the 4-byte channel record of a layout, with the engine's
// fixed choices shared by every mesh, batch and device: the default channel formats, the default
// assignment of channels to streams, and the constants of the 8-bit conversions.
#pragma once

#include <cstdint>

enum VertexFormat : uint8_t {
  kVertexFormatFloat32 = 0,
  kVertexFormatFloat16 = 1,
  kVertexFormatUNorm8 = 2,
  kVertexFormatSNorm8 = 3,
};
constexpr int kVertexFormatCount = 4;

// Channel i is bit 1 << i of every channel mask.
enum VertexChannel : int32_t {
  kChannelPosition = 0,
  kChannelNormal = 1,
  kChannelColor = 2,
  kChannelTexCoord0 = 3,
  kChannelTexCoord1 = 4,
  kChannelTexCoord2 = 5,
  kChannelTexCoord3 = 6,
  kChannelTangent = 7,
};
constexpr int kVertexChannelCount = 8;
constexpr int kVertexStreamCount = 4;
constexpr uint32_t kTexCoordChannelMask = 0x78;
constexpr uint32_t kAllVertexChannels = 0xFF;

// Component size in bytes; 0 for a value outside the table.
inline uint32_t GetVertexFormatSize(uint32_t format) {
  constexpr uint8_t kSizes[kVertexFormatCount] = {4, 2, 1, 1};
  return format < kVertexFormatCount ? kSizes[format] : 0;
}

// One channel of a layout; dimension 0 means the channel is absent.
struct VertexChannelInfo {
  uint8_t stream;
  uint8_t offset;
  uint8_t format;
  uint8_t dimension;
  bool operator==(const VertexChannelInfo&) const = default;
};
static_assert(sizeof(VertexChannelInfo) == 4, "a channel record is four bytes");

// The eight channel records of a layout: the identity of a layout in the layout cache and the
// description a device builds a declaration from. Compared as bytes.
struct VertexLayoutKey {
  VertexChannelInfo channels[kVertexChannelCount];
};
static_assert(sizeof(VertexLayoutKey) == 32, "a layout key is the 32 bytes of its channel records, no padding");

struct VertexChannelFormat {
  uint8_t format;
  uint8_t dimension;
};
static_assert(sizeof(VertexChannelFormat) == 2);

// Default format and dimension of each channel.
constexpr VertexChannelFormat kDefaultChannelFormats[kVertexChannelCount] = {
    {kVertexFormatFloat32, 3},  // position
    {kVertexFormatFloat32, 3},  // normal
    {kVertexFormatUNorm8, 4},   // colour
    {kVertexFormatFloat32, 2},  // texture coordinates 0-3
    {kVertexFormatFloat32, 2},
    {kVertexFormatFloat32, 2},
    {kVertexFormatFloat32, 2},
    {kVertexFormatFloat32, 4},  // tangent
};
// Stream 0 holds exactly position, normal and tangent, since a skinned mesh's skinned buffer replaces
// stream 0 and skinning writes only those three; colour and texture coordinates go to stream 1.
constexpr uint32_t kDefaultStreamChannelMasks[kVertexStreamCount] = {0x83, 0x7C, 0, 0};

// The 8-bit conversions: unorm8 = byte / kUNorm8Scale; snorm8 = signed byte x kSNorm8DecodeFactor.
// Encoding clamps to [lower bound, unit], scales, adds the bias and truncates; a negative signed
// result first has the correction subtracted, so both forms round half away from zero.
constexpr float kVertexUnitValue = 1.0f;
constexpr float kUNorm8Scale = 255.0f;
constexpr float kSNorm8DecodeFactor = 1.0f / 127.0f;
constexpr float kSNorm8EncodeFactor = 127.0f;
constexpr float kSNorm8LowerBound = -1.0f;
constexpr float kVertexRoundingBias = 0.5f;
constexpr float kSNorm8NegativeCorrection = 1.0f;
