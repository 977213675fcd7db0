// BC7 blocks, after the published definition: eight modes of one to three subsets with their own
// channel precisions, P-bits, index sizes, rotation and index selection.
#include <utility>

#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/block_partition_tables.h"

namespace {

// Turns one 16-byte block into sixteen float colours. The count of zero bits before the first set
// bit picks a row of the mode table, and that row drives the parse: partition, rotation and
// selection, then endpoints channel by channel, P-bits and indices, read in that order through one
// BlockBitReader. Endpoints are widened to 8 bits, and each pixel then blends the endpoint pair of
// its subset. The order of reads is the format itself, so a moved read shifts the fields after it.
struct Bc7Mode {
  int32_t subsets;
  int32_t partitionBits;
  int32_t rotationBits;
  int32_t selectionBits;
  int32_t colorBits;
  int32_t alphaBits;
  int32_t endpointPBits;  // one P-bit per endpoint
  int32_t sharedPBits;    // one P-bit per subset
  int32_t indexBits;
  int32_t secondIndexBits;
};

// A row's fields and the mode prefix must use up exactly 128 bits. Mode 0 takes 1 + 4 + 72
// endpoint bits + 6 P-bits + 45 index bits, the last being 16 x 3 less one for each of its three
// anchors.
constexpr Bc7Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}};

const uint8_t* Weights(int32_t bits) {
  return bits == 2 ? kBlockWeights2 : (bits == 3 ? kBlockWeights3 : kBlockWeights4);
}

// A quantised endpoint channel of `bits` bits widened to 8 by replicating its high bits.
uint32_t Widen(uint32_t value, int32_t bits) {
  // Five bits holding 22 become 176 | 5 = 181, and 31 becomes 255; at 8 bits the value is
  // unchanged.
  value <<= 8 - bits;
  return value | (value >> bits);
}

int32_t SubsetOf(int32_t subsets, uint32_t partition, int32_t pixel) {
  if (subsets == 2) return (kTwoSubsetPartitions[partition] >> pixel) & 1;
  if (subsets == 3) return kThreeSubsetPartitions[partition][pixel];
  return 0;
}

// An anchor's index is stored one bit short, its top bit being an implied zero, so a wrong answer
// here misaligns the indices that follow.
bool IsAnchor(int32_t subsets, uint32_t partition, int32_t pixel) {
  if (pixel == 0) return true;
  if (subsets == 2) return pixel == kTwoSubsetAnchors[partition];
  if (subsets == 3) return pixel == kThreeSubsetAnchors1[partition] || pixel == kThreeSubsetAnchors2[partition];
  return false;
}

void FillBlock(ColorRGBAf out[16], ColorRGBAf color) {
  for (int i = 0; i < 16; ++i) out[i] = color;
}

}  // namespace

void DecodeBC7Block(const uint8_t* block, ColorRGBAf out[16]) {
  int32_t modeIndex = 0;
  while (modeIndex < 8 && ((block[0] >> modeIndex) & 1) == 0) ++modeIndex;
  if (modeIndex == 8) {
    FillBlock(out, {0, 0, 0, 0});  // reserved mode
    return;
  }
  const Bc7Mode& mode = kModes[modeIndex];
  BlockBitReader bits(block);
  bits.Read(modeIndex + 1);
  const uint32_t partition = bits.Read(mode.partitionBits);
  const uint32_t rotation = bits.Read(mode.rotationBits);
  const uint32_t selection = bits.Read(mode.selectionBits);

  // endpoints[subset * 2 + end][channel], channels r, g, b, a.
  uint32_t endpoints[6][4] = {};
  const int32_t ends = mode.subsets * 2;
  for (int32_t channel = 0; channel < 3; ++channel) {
    for (int32_t e = 0; e < ends; ++e) endpoints[e][channel] = bits.Read(mode.colorBits);
  }
  for (int32_t e = 0; e < ends; ++e) endpoints[e][3] = bits.Read(mode.alphaBits);
  uint32_t pBits[6] = {};
  if (mode.endpointPBits) {
    for (int32_t e = 0; e < ends; ++e) pBits[e] = bits.ReadBit();
  } else if (mode.sharedPBits) {
    for (int32_t s = 0; s < mode.subsets; ++s) pBits[2 * s] = pBits[2 * s + 1] = bits.ReadBit();
  }
  const bool hasPBit = mode.endpointPBits || mode.sharedPBits;
  for (int32_t e = 0; e < ends; ++e) {
    for (int32_t channel = 0; channel < 4; ++channel) {
      const int32_t precision = channel < 3 ? mode.colorBits : mode.alphaBits;
      // A mode without alpha bits consumed nothing for channel 3 and is opaque.
      if (precision == 0) {
        endpoints[e][channel] = 255;
        continue;
      }
      uint32_t value = endpoints[e][channel];
      int32_t total = precision;
      if (hasPBit) {
        value = value << 1 | pBits[e];
        ++total;
      }
      endpoints[e][channel] = Widen(value, total);
    }
  }

  uint32_t primary[16], secondary[16] = {};
  for (int32_t pixel = 0; pixel < 16; ++pixel) {
    primary[pixel] = bits.Read(mode.indexBits - (IsAnchor(mode.subsets, partition, pixel) ? 1 : 0));
  }
  if (mode.secondIndexBits) {
    for (int32_t pixel = 0; pixel < 16; ++pixel) secondary[pixel] = bits.Read(mode.secondIndexBits - (pixel == 0 ? 1 : 0));
  }
  // Position() stops at 128 once the reader runs out, so the overrun flag is tested as well; a
  // short parse shows up as a smaller position.
  if (bits.Overrun() || bits.Position() != 128) {
    FillBlock(out, {0, 0, 0, 1});
    return;
  }

  const uint8_t* colorWeights = Weights(mode.indexBits);
  const uint8_t* alphaWeights = Weights(mode.secondIndexBits ? mode.secondIndexBits : mode.indexBits);
  const bool swapped = selection != 0;
  // Only mode 4 has a selection bit. Set, it gives colour the 3-bit indices and alpha the 2-bit
  // ones, so weights and indices must be swapped together.
  if (swapped) colorWeights = Weights(mode.secondIndexBits), alphaWeights = Weights(mode.indexBits);
  for (int32_t pixel = 0; pixel < 16; ++pixel) {
    const int32_t subset = SubsetOf(mode.subsets, partition, pixel);
    const uint32_t* e0 = endpoints[2 * subset];
    const uint32_t* e1 = endpoints[2 * subset + 1];
    uint32_t colorIndex = primary[pixel];
    uint32_t alphaIndex = mode.secondIndexBits ? secondary[pixel] : primary[pixel];
    if (swapped) std::swap(colorIndex, alphaIndex);
    const uint32_t wc = colorWeights[colorIndex];
    const uint32_t wa = alphaWeights[alphaIndex];
    uint32_t value[4];
    for (int32_t channel = 0; channel < 3; ++channel) {
      // Adding 32 rounds to nearest: from 0 to 255 with weight 21, (5355 + 32) >> 6 = 84.
      value[channel] = (e0[channel] * (64 - wc) + e1[channel] * wc + 32) >> 6;
    }
    value[3] = (e0[3] * (64 - wa) + e1[3] * wa + 32) >> 6;
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after blending because
    // the stored channels are blended with their own indices.
    if (rotation != 0) std::swap(value[3], value[rotation - 1]);
    const float scale = 1.0f / 255.0f;
    out[pixel] = {value[0] * scale, value[1] * scale, value[2] * scale, value[3] * scale};
  }
}
