// The crunched texture format: a header of big-endian fields, Huffman-coded palettes of DXT endpoints
// and selectors, and per mip level a bit stream that picks palette entries for chunks of 2 x 2 DXT
// blocks. The decoder and our own encoder (which makes the test data) share these definitions, so
// the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crunch {

constexpr uint16_t kSignature = 0x4878;  // "Hx"
constexpr uint32_t kMaxLevels = 16;
constexpr uint32_t kMaxResolution = 4096;
constexpr size_t kFixedHeaderSize = 70;  // up to the level offsets
constexpr size_t HeaderSize(uint32_t levels) { return kFixedHeaderSize + 4 * static_cast<size_t>(levels); }

// Header field offsets.
constexpr size_t kOffsetSignature = 0;
constexpr size_t kOffsetHeaderSize = 2;
constexpr size_t kOffsetHeaderCrc = 4;
constexpr size_t kOffsetDataSize = 6;
constexpr size_t kOffsetDataCrc = 10;
constexpr size_t kOffsetWidth = 12;
constexpr size_t kOffsetHeight = 14;
constexpr size_t kOffsetLevels = 16;
constexpr size_t kOffsetFaces = 17;
constexpr size_t kOffsetFormat = 18;
constexpr size_t kOffsetFlags = 19;
constexpr size_t kOffsetUserData0 = 25;
constexpr size_t kOffsetUserData1 = 29;
constexpr size_t kOffsetPalettes = 33;  // four palettes of {offset 24 bits, size 24 bits, count 16 bits}
constexpr size_t kPaletteRecordSize = 8;
constexpr size_t kOffsetTablesSize = 65;
constexpr size_t kOffsetTablesOffset = 67;
constexpr size_t kOffsetLevelOffsets = 70;

enum Palette { kColorEndpoints = 0, kColorSelectors = 1, kAlphaEndpoints = 2, kAlphaSelectors = 3 };

// Crunch formats; 3 to 6 are DXT5 layouts with swizzled channels.
enum Format : uint32_t {
  kFormatDxt1 = 0,
  kFormatDxt3 = 1,
  kFormatDxt5 = 2,
  kFormatDxt5CCxY = 3,
  kFormatDxt5xGxR = 4,
  kFormatDxt5xGBR = 5,
  kFormatDxt5AGBR = 6,
  kFormatCount = 7,
};
constexpr bool IsDxt5Layout(uint32_t format) { return format >= kFormatDxt5 && format <= kFormatDxt5AGBR; }
// DXT3 is coded like DXT5 (alpha endpoints and 3-bit alpha selectors); the decoder writes each
// pixel's alpha as DXT3's explicit 4-bit value.
constexpr bool HasAlphaBlocks(uint32_t format) { return IsDxt5Layout(format) || format == kFormatDxt3; }
constexpr uint32_t BytesPerBlock(uint32_t format) { return format == kFormatDxt1 ? 8 : 16; }

// Huffman models.
constexpr uint32_t kMaxSymbols = 8192;
constexpr uint32_t kSymbolCountBits = 14;
constexpr uint32_t kMaxCodeSize = 16;
constexpr uint32_t kCodeLengthSymbols = 21;
constexpr uint32_t kMaxCodeLengthCodeSize = 7;
constexpr uint32_t kSmallZeroRun = 17, kLargeZeroRun = 18, kSmallRepeat = 19, kLargeRepeat = 20;
constexpr uint32_t kSmallZeroRunBits = 3, kMinSmallZeroRun = 3;
constexpr uint32_t kLargeZeroRunBits = 7, kMinLargeZeroRun = 11;
constexpr uint32_t kSmallRepeatBits = 2, kMinSmallRepeat = 3;
constexpr uint32_t kLargeRepeatBits = 6, kMinLargeRepeat = 7;
// The order in which the code lengths of the code-length alphabet are sent (likeliest first).
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5,
                                                          11, 4, 12, 3, 13, 2, 14, 1, 15, 16};

// Alphabet sizes of the palettes' delta codes.
constexpr uint32_t kColorSelectorDeltas = 49;   // 7 x 7 pairs of deltas -3..3
constexpr uint32_t kAlphaSelectorDeltas = 225;  // 15 x 15 pairs of deltas -7..7
// Chunk encodings: three chunks' 3-bit encodings per symbol.
constexpr uint32_t kChunkEncodingSymbols = 512;

// Per chunk encoding: how many endpoint tiles it has, and which tile each block uses (top left, top
// right, bottom left, bottom right).
constexpr uint8_t kChunkTileCount[8] = {1, 2, 2, 3, 3, 3, 3, 4};
constexpr uint8_t kChunkTiles[8][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 1, 2},
                                       {1, 2, 0, 0}, {0, 1, 0, 2}, {1, 0, 2, 0}, {0, 1, 2, 3}};

// Selectors are coded by their order along the endpoint line; these give the DXT selector values.
constexpr uint8_t kDxt1FromLinear[4] = {0, 2, 3, 1};
constexpr uint8_t kDxt5FromLinear[8] = {0, 2, 3, 4, 5, 6, 7, 1};

// The CRC-16 (polynomial 0x1021, all bits set at start and inverted at the end) of the header and
// the data.
uint16_t Crc16(const uint8_t* data, size_t size);

// Canonical Huffman codes of the given code sizes (0 = unused): codes ascend with the size and, within
// one size, with the symbol. False when the sizes over-subscribe the code space.
bool AssignCanonicalCodes(const uint8_t* sizes, uint32_t count, uint16_t* codes);

}  // namespace crunch
