// BC6H blocks of the unsigned half-float variant, after the published definition: fourteen modes of
// one or two regions whose endpoint bits are scattered through an 82- or 65-bit header, mostly as
// deltas from the first endpoint.
#include "foundation/math/gradient.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/block_partition_tables.h"

namespace {

// Endpoint fields: w and x are region 0's two endpoints, y and z region 1's.
enum Field : uint8_t { D, RW, RX, RY, RZ, GW, GX, GY, GZ, BW, BX, BY, BZ, kFieldCount };

// One run of header bits: bits first..last of a field, in stream order (descending when last < first).
struct Run {
  Field field;
  int8_t first;
  int8_t last;
};

struct Bc6hMode {
  uint8_t code;          // the 2- or 5-bit mode value
  bool transformed;      // x, y and z are deltas from w
  int8_t endpointBits;   // precision of w (and of every endpoint after the transform)
  int8_t deltaBits[3];   // precision of x, y and z per channel r, g, b
  int8_t regions;
  Run runs[26];
};

// clang-format off
constexpr Bc6hMode kModes[] = {
  {0x00, true, 10, {5, 5, 5}, 2, {{GY,4,4},{BY,4,4},{BZ,4,4},{RW,0,9},{GW,0,9},{BW,0,9},{RX,0,4},{GZ,4,4},{GY,0,3},
      {GX,0,4},{BZ,0,0},{GZ,0,3},{BX,0,4},{BZ,1,1},{BY,0,3},{RY,0,4},{BZ,2,2},{RZ,0,4},{BZ,3,3},{D,0,4}}},
  {0x01, true, 7, {6, 6, 6}, 2, {{GY,5,5},{GZ,4,4},{GZ,5,5},{RW,0,6},{BZ,0,0},{BZ,1,1},{BY,4,4},{GW,0,6},{BY,5,5},
      {BZ,2,2},{GY,4,4},{BW,0,6},{BZ,3,3},{BZ,5,5},{BZ,4,4},{RX,0,5},{GY,0,3},{GX,0,5},{GZ,0,3},{BX,0,5},{BY,0,3},
      {RY,0,5},{RZ,0,5},{D,0,4}}},
  {0x02, true, 11, {5, 4, 4}, 2, {{RW,0,9},{GW,0,9},{BW,0,9},{RX,0,4},{RW,10,10},{GY,0,3},{GX,0,3},{GW,10,10},
      {BZ,0,0},{GZ,0,3},{BX,0,3},{BW,10,10},{BZ,1,1},{BY,0,3},{RY,0,4},{BZ,2,2},{RZ,0,4},{BZ,3,3},{D,0,4}}},
  {0x06, true, 11, {4, 5, 4}, 2, {{RW,0,9},{GW,0,9},{BW,0,9},{RX,0,3},{RW,10,10},{GZ,4,4},{GY,0,3},{GX,0,4},
      {GW,10,10},{GZ,0,3},{BX,0,3},{BW,10,10},{BZ,1,1},{BY,0,3},{RY,0,3},{BZ,0,0},{BZ,2,2},{RZ,0,3},{GY,4,4},
      {BZ,3,3},{D,0,4}}},
  {0x0A, true, 11, {4, 4, 5}, 2, {{RW,0,9},{GW,0,9},{BW,0,9},{RX,0,3},{RW,10,10},{BY,4,4},{GY,0,3},{GX,0,3},
      {GW,10,10},{BZ,0,0},{GZ,0,3},{BX,0,4},{BW,10,10},{BY,0,3},{RY,0,3},{BZ,1,1},{BZ,2,2},{RZ,0,3},{BZ,4,4},
      {BZ,3,3},{D,0,4}}},
  {0x0E, true, 9, {5, 5, 5}, 2, {{RW,0,8},{BY,4,4},{GW,0,8},{GY,4,4},{BW,0,8},{BZ,4,4},{RX,0,4},{GZ,4,4},{GY,0,3},
      {GX,0,4},{BZ,0,0},{GZ,0,3},{BX,0,4},{BZ,1,1},{BY,0,3},{RY,0,4},{BZ,2,2},{RZ,0,4},{BZ,3,3},{D,0,4}}},
  {0x12, true, 8, {6, 5, 5}, 2, {{RW,0,7},{GZ,4,4},{BY,4,4},{GW,0,7},{BZ,2,2},{GY,4,4},{BW,0,7},{BZ,3,3},{BZ,4,4},
      {RX,0,5},{GY,0,3},{GX,0,4},{BZ,0,0},{GZ,0,3},{BX,0,4},{BZ,1,1},{BY,0,3},{RY,0,5},{RZ,0,5},{D,0,4}}},
  {0x16, true, 8, {5, 6, 5}, 2, {{RW,0,7},{BZ,0,0},{BY,4,4},{GW,0,7},{GY,5,5},{GY,4,4},{BW,0,7},{GZ,5,5},{BZ,4,4},
      {RX,0,4},{GZ,4,4},{GY,0,3},{GX,0,5},{GZ,0,3},{BX,0,4},{BZ,1,1},{BY,0,3},{RY,0,4},{BZ,2,2},{RZ,0,4},{BZ,3,3},
      {D,0,4}}},
  {0x1A, true, 8, {5, 5, 6}, 2, {{RW,0,7},{BZ,1,1},{BY,4,4},{GW,0,7},{BY,5,5},{GY,4,4},{BW,0,7},{BZ,5,5},{BZ,4,4},
      {RX,0,4},{GZ,4,4},{GY,0,3},{GX,0,4},{BZ,0,0},{GZ,0,3},{BX,0,5},{BY,0,3},{RY,0,4},{BZ,2,2},{RZ,0,4},{BZ,3,3},
      {D,0,4}}},
  {0x1E, false, 6, {6, 6, 6}, 2, {{RW,0,5},{GZ,4,4},{BZ,0,0},{BZ,1,1},{BY,4,4},{GW,0,5},{GY,5,5},{BY,5,5},{BZ,2,2},
      {GY,4,4},{BW,0,5},{GZ,5,5},{BZ,3,3},{BZ,5,5},{BZ,4,4},{RX,0,5},{GY,0,3},{GX,0,5},{GZ,0,3},{BX,0,5},{BY,0,3},
      {RY,0,5},{RZ,0,5},{D,0,4}}},
  {0x03, false, 10, {10, 10, 10}, 1, {{RW,0,9},{GW,0,9},{BW,0,9},{RX,0,9},{GX,0,9},{BX,0,9}}},
  {0x07, true, 11, {9, 9, 9}, 1, {{RW,0,9},{GW,0,9},{BW,0,9},{RX,0,8},{RW,10,10},{GX,0,8},{GW,10,10},{BX,0,8},
      {BW,10,10}}},
  {0x0B, true, 12, {8, 8, 8}, 1, {{RW,0,9},{GW,0,9},{BW,0,9},{RX,0,7},{RW,11,10},{GX,0,7},{GW,11,10},{BX,0,7},
      {BW,11,10}}},
  {0x0F, true, 16, {4, 4, 4}, 1, {{RW,0,9},{GW,0,9},{BW,0,9},{RX,0,3},{RW,15,10},{GX,0,3},{GW,15,10},{BX,0,3},
      {BW,15,10}}},
};
// clang-format on

int32_t SignExtend(uint32_t value, int32_t bits) {
  const uint32_t sign = 1u << (bits - 1);
  return static_cast<int32_t>((value ^ sign) - sign);
}

// An endpoint channel of `bits` bits scaled to 16 bits.
uint32_t UnquantizeEndpoint(uint32_t value, int32_t bits) {
  if (bits >= 15) return value;
  if (value == 0) return 0;
  if (value == (1u << bits) - 1) return 0xFFFF;
  return ((value << 16) + 0x8000) >> bits;
}

void FillBlock(ColorRGBAf out[16], ColorRGBAf color) {
  for (int i = 0; i < 16; ++i) out[i] = color;
}

}  // namespace

void DecodeBC6HBlock(const uint8_t* block, ColorRGBAf out[16]) {
  BlockBitReader bits(block);
  uint32_t code = bits.Read(2);
  if (code >= 2) code |= bits.Read(3) << 2;
  const Bc6hMode* mode = nullptr;
  for (const Bc6hMode& candidate : kModes) {
    if (candidate.code == code) mode = &candidate;
  }
  if (mode == nullptr) {
    FillBlock(out, {0, 0, 0, 1});  // reserved mode
    return;
  }
  uint32_t fields[kFieldCount] = {};
  for (const Run& run : mode->runs) {
    if (run.first == 0 && run.last == 0 && run.field == D) break;  // end of the list
    const int step = run.last >= run.first ? 1 : -1;
    for (int bit = run.first;; bit += step) {
      fields[run.field] |= bits.ReadBit() << bit;
      if (bit == run.last) break;
    }
  }
  // endpoints[e][channel]: e 0 and 1 region 0 (w, x), 2 and 3 region 1 (y, z).
  static constexpr Field kEndpointFields[4][3] = {{RW, GW, BW}, {RX, GX, BX}, {RY, GY, BY}, {RZ, GZ, BZ}};
  const int32_t ends = mode->regions * 2;
  const uint32_t mask = (1u << mode->endpointBits) - 1;
  uint32_t endpoints[4][3] = {};
  for (int32_t e = 0; e < ends; ++e) {
    for (int32_t channel = 0; channel < 3; ++channel) {
      uint32_t value = fields[kEndpointFields[e][channel]];
      if (e > 0 && mode->transformed) {
        value = static_cast<uint32_t>(static_cast<int32_t>(fields[kEndpointFields[0][channel]]) +
                                      SignExtend(value, mode->deltaBits[channel])) & mask;
      }
      endpoints[e][channel] = UnquantizeEndpoint(value & mask, mode->endpointBits);
    }
  }
  const uint32_t partition = fields[D];
  const int32_t indexBits = mode->regions == 2 ? 3 : 4;
  uint32_t indices[16];
  for (int32_t pixel = 0; pixel < 16; ++pixel) {
    const bool anchor = pixel == 0 || (mode->regions == 2 && pixel == kTwoSubsetAnchors[partition]);
    indices[pixel] = bits.Read(indexBits - (anchor ? 1 : 0));
  }
  if (bits.Overrun() || bits.Position() != 128 || partition >= 32) {
    FillBlock(out, {0, 0, 0, 1});
    return;
  }
  const uint8_t* weights = indexBits == 3 ? kBlockWeights3 : kBlockWeights4;
  for (int32_t pixel = 0; pixel < 16; ++pixel) {
    const int32_t region = mode->regions == 2 ? (kTwoSubsetPartitions[partition] >> pixel) & 1 : 0;
    const uint32_t w = weights[indices[pixel]];
    float channels[3];
    for (int32_t channel = 0; channel < 3; ++channel) {
      const uint32_t mixed =
          (endpoints[2 * region][channel] * (64 - w) + endpoints[2 * region + 1][channel] * w + 32) >> 6;
      channels[channel] = HalfToFloat(static_cast<uint16_t>((mixed * 31) >> 6));
    }
    out[pixel] = {channels[0], channels[1], channels[2], 1.0f};
  }
}
