/*
 * Turns a crunched texture, a Huffman-coded file of shared palettes and per-level index streams,
 * back into plain DXT blocks. Open checks the header, checksums and level offsets and then decodes
 * the palettes and the models that the levels need, so a context that it returns is ready for
 * UnpackLevel. UnpackLevel walks one level in chunks of 2 x 2 blocks, moving palette indices by
 * decoded deltas and writing the entries they select. DecodeCrunchedTexture runs the whole
 * sequence for one texture: open, match against the expected shape, allocate, unpack each wanted
 * level, close. Reads go through a bit reader that reports running past its data, and a damaged
 * stream ends in an error report and a null or false result.
 */
#include "files/textures/crunch/crunch_decoder.h"

#include <cstring>
#include <new>

#include "files/textures/crunch/crunch_format.h"
#include "foundation/reporting/report.h"

namespace crunch {

// Bitwise CRC with polynomial 0x1021, highest bit first, starting at 0xFFFF and inverted at the
// end. Empty input therefore gives 0.
uint16_t Crc16(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

// entry point for the crunched-texture test encoder, which builds codes the decoder reads; game only decodes.
bool AssignCanonicalCodes(const uint8_t* sizes, uint32_t count, uint16_t* codes) {
  uint32_t sizeCounts[kMaxCodeSize + 1] = {};
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] > kMaxCodeSize) return false;
    if (sizes[i] != 0) ++sizeCounts[sizes[i]];
  }
  // Canonical codes: shorter codes come first, and codes of one size are consecutive in symbol
  // order. Sizes {2, 1, 2} give nextCode[1] = 0 and nextCode[2] = (0 + 1) << 1 = 2, so the symbols
  // get the codes 10, 0 and 11 in binary. InitModel must number codes in the same way.
  uint32_t nextCode[kMaxCodeSize + 2] = {};
  uint32_t code = 0;
  for (uint32_t size = 1; size <= kMaxCodeSize; ++size) {
    nextCode[size] = code;
    // Only 2^size codes of a given size exist, so more than that cannot be told apart. A set that
    // leaves codes unused is accepted.
    if (code + sizeCounts[size] > (1u << size)) return false;
    code = (code + sizeCounts[size]) << 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // A size of 0 marks a symbol that is not used; its code of 0 has no meaning.
    codes[i] = sizes[i] != 0 ? static_cast<uint16_t>(nextCode[sizes[i]]++) : 0;
  }
  return true;
}

}  // namespace crunch

namespace {

using crunch::kMaxCodeSize;
using HuffmanModel = CrunchUnpackContext::HuffmanModel;

// File fields are big-endian and 2 to 4 bytes long. Assembling them by bytes needs no alignment
// and does not depend on the host's byte order: 0x01, 0x02 gives 258.
uint32_t ReadBig(const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Reads bits most significant first; past the end it reads zeros and marks the stream overrun, which
// fails the decode at its next check.
class BitReader {
 public:
  BitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  uint32_t Bits(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  uint32_t Bit() {
    // The bit position is 64 bits wide because size * 8 can exceed 32 bits. Once set, the overrun
    // mark stays set, so a caller may read several values and check once afterwards.
    if (position_ >= static_cast<uint64_t>(size_) * 8) {
      overrun_ = true;
      return 0;
    }
    // Bit position 10 is in byte 1, shifted down by 7 - 2 = 5.
    uint32_t bit = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
    ++position_;
    return bit;
  }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  uint32_t size_;
  uint64_t position_ = 0;
  bool overrun_ = false;
};

// Builds canonical decoding tables from code sizes: for each size the first code, the number of
// codes and where its symbols start in a list sorted by size, then symbol. Sizes {2, 1, 2} give
// symbols {1, 0, 2}, with first code 2 and first index 1 for size 2. Fails on a size that is too
// long, on too many codes, and when no symbol has a code.
bool InitModel(HuffmanModel& model, const uint8_t* sizes, uint32_t count) {
  model.firstCode.assign(kMaxCodeSize + 1, 0);
  model.countOfSize.assign(kMaxCodeSize + 1, 0);
  model.firstIndex.assign(kMaxCodeSize + 1, 0);
  model.symbols.clear();
  model.symbolCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] > kMaxCodeSize) return false;
    if (sizes[i] != 0) ++model.countOfSize[sizes[i]];
  }
  uint32_t code = 0, index = 0;
  for (uint32_t size = 1; size <= kMaxCodeSize; ++size) {
    if (code + model.countOfSize[size] > (1u << size)) return false;  // over-subscribed
    model.firstCode[size] = static_cast<uint16_t>(code);
    model.firstIndex[size] = static_cast<uint16_t>(index);
    index += model.countOfSize[size];
    code = (code + model.countOfSize[size]) << 1;
  }
  model.symbols.resize(index);
  // A working copy of the start positions, advanced as symbols are placed; firstIndex itself must
  // stay unchanged for Decode.
  std::vector<uint16_t> next(model.firstIndex);
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] != 0) model.symbols[next[sizes[i]]++] = static_cast<uint16_t>(i);
  }
  return index != 0;
}

// -1 when the bits match no code (an incomplete code) or the stream ran out.
int32_t Decode(BitReader& reader, const HuffmanModel& model) {
  if (model.symbols.empty()) return -1;
  uint32_t code = 0;
  for (uint32_t size = 1; size <= kMaxCodeSize; ++size) {
    code = (code << 1) | reader.Bit();
    // The code grows by one bit until it falls in the range of its size. With the sizes {2, 1, 2},
    // bits 11 miss at size 1 (offset 1, count 1) and match at size 2: offset 3 - 2 = 1, index 1 +
    // 1, symbol 2. The subtraction can wrap for a small code, which the first comparison rules
    // out.
    uint32_t offset = code - model.firstCode[size];
    if (code >= model.firstCode[size] && offset < model.countOfSize[size]) {
      // Zeros supplied past the end can form a valid code, so a match alone does not prove that
      // the symbol was in the stream.
      return reader.Overrun() ? -1 : model.symbols[model.firstIndex[size] + offset];
    }
  }
  return -1;
}

// Reads one model: the symbol count, then the code sizes, which are themselves Huffman-coded with
// a small model sent just before them. The reader is left directly behind the model, so several
// models can follow each other and must be received in the order they were written.
bool ReceiveModel(BitReader& reader, HuffmanModel& model) {
  using namespace crunch;
  const uint32_t total = reader.Bits(kSymbolCountBits);
  if (total == 0 || total > kMaxSymbols) return false;
  std::vector<uint8_t> sizes(total, 0);
  const uint32_t sent = reader.Bits(5);
  if (sent < 1 || sent > kCodeLengthSymbols) return false;
  uint8_t lengthSizes[kCodeLengthSymbols] = {};
  // The 3-bit sizes arrive in the order of kCodeLengthOrder, and those not sent stay 0, meaning
  // unused.
  for (uint32_t i = 0; i < sent; ++i) lengthSizes[kCodeLengthOrder[i]] = static_cast<uint8_t>(reader.Bits(3));
  HuffmanModel lengths;
  if (!InitModel(lengths, lengthSizes, kCodeLengthSymbols)) return false;
  uint32_t position = 0;
  while (position < total) {
    const uint32_t remaining = total - position;
    int32_t code = Decode(reader, lengths);
    if (code < 0) return false;
    // Values up to 16 are a code size for one symbol; the higher ones stand for runs.
    if (code <= 16) {
      sizes[position++] = static_cast<uint8_t>(code);
    } else if (code == static_cast<int32_t>(kSmallZeroRun) || code == static_cast<int32_t>(kLargeZeroRun)) {
      uint32_t run = code == static_cast<int32_t>(kSmallZeroRun) ? reader.Bits(kSmallZeroRunBits) + kMinSmallZeroRun
                                                                 : reader.Bits(kLargeZeroRunBits) + kMinLargeZeroRun;
      if (run > remaining) return false;
      // The sizes were initialised to 0, so a run of zeros only has to move the position.
      position += run;
    } else {
      uint32_t run = code == static_cast<int32_t>(kSmallRepeat) ? reader.Bits(kSmallRepeatBits) + kMinSmallRepeat
                                                                : reader.Bits(kLargeRepeatBits) + kMinLargeRepeat;
      // A repeat needs a nonzero size before it to copy, and it may not go beyond the announced
      // symbol count, which is the length of the vector.
      if (position == 0 || run > remaining || sizes[position - 1] == 0) return false;
      uint8_t previous = sizes[position - 1];
      for (uint32_t i = 0; i < run; ++i) sizes[position++] = previous;
    }
  }
  return !reader.Overrun() && InitModel(model, sizes.data(), total);
}

// Decodes a symbol that must lie below limit.
bool DecodeBelow(BitReader& reader, const HuffmanModel& model, uint32_t limit, uint32_t* out) {
  int32_t symbol = Decode(reader, model);
  // On failure out is left unwritten. The limit protects callers that use the symbol as a table
  // index or divide it into parts.
  if (symbol < 0 || static_cast<uint32_t>(symbol) >= limit) return false;
  *out = static_cast<uint32_t>(symbol);
  return true;
}

void WriteLittle(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 8-byte explicit alpha of a DXT3 block from a DXT5 alpha block: each pixel's value on the
// endpoints' palette, rounded to 4 bits, row by row with the low nibble first.
void WriteExplicitAlpha(uint8_t* out, uint32_t endpoints, const uint16_t* selectorWords) {
  // The low byte is the first endpoint and the high byte the second, as DecodePalettes packs them.
  const uint32_t first = endpoints & 255, second = endpoints >> 8;
  uint32_t palette[8] = {first, second};
  // DXT5 rule: first > second gives six values in between, otherwise four plus fixed 0 and 255.
  // With endpoints 255 and 0, entry 2 is 6 * 255 / 7 = 218, which becomes (218 * 15 + 127) / 255 =
  // 13 as a nibble.
  if (first > second) {
    for (uint32_t i = 1; i < 7; ++i) palette[i + 1] = ((7 - i) * first + i * second) / 7;
  } else {
    for (uint32_t i = 1; i < 5; ++i) palette[i + 1] = ((5 - i) * first + i * second) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
  // Sixteen 3-bit selectors fill 48 bits, stored as three 16-bit words with the lowest first. Each
  // output byte below uses two of them, 6 bits.
  const uint64_t selectors = selectorWords[0] | (uint64_t{selectorWords[1]} << 16) | (uint64_t{selectorWords[2]} << 32);
  for (int pair = 0; pair < 8; ++pair) {
    uint32_t low = (palette[(selectors >> (6 * pair)) & 7] * 15 + 127) / 255;
    uint32_t high = (palette[(selectors >> (6 * pair + 3)) & 7] * 15 + 127) / 255;
    out[pair] = static_cast<uint8_t>(low | (high << 4));
  }
}

}  // namespace

// Returns null after reporting the reason, or a context that the caller must hand to Close. The
// checks build on each other: each field is tested before a later step uses it as a length or an
// offset.
CrunchUnpackContext* CrunchUnpackContext::Open(const uint8_t* data, uint32_t size) {
  using namespace crunch;
  if (data == nullptr || size < HeaderSize(1)) {
    ENGINE_ERROR("Crunched texture data is too short (%u bytes)", size);
    return nullptr;
  }
  if (ReadBig(data + kOffsetSignature, 2) != kSignature) {
    ENGINE_ERROR("Crunched texture data has no crunch signature");
    return nullptr;
  }
  const uint32_t headerSize = ReadBig(data + kOffsetHeaderSize, 2);
  const uint32_t dataSize = ReadBig(data + kOffsetDataSize, 4);
  const uint32_t levels = data[kOffsetLevels];
  const uint32_t faces = data[kOffsetFaces];
  const uint32_t format = data[kOffsetFormat];
  const uint32_t width = ReadBig(data + kOffsetWidth, 2);
  const uint32_t height = ReadBig(data + kOffsetHeight, 2);
  // The header must have room for all its level offsets, as they are read below. From here on
  // dataSize counts instead of size, so bytes after it are ignored.
  if (levels < 1 || levels > kMaxLevels || headerSize < HeaderSize(levels) || dataSize < headerSize ||
      dataSize > size) {
    ENGINE_ERROR("Crunched texture header is damaged (levels %u, header %u bytes, data %u of %u bytes)", levels,
                 headerSize, dataSize, size);
    return nullptr;
  }
  // The header checksum starts at the data size field, and the second one covers everything behind
  // the header. The length dataSize - headerSize cannot wrap because of the check above.
  if (ReadBig(data + kOffsetHeaderCrc, 2) != Crc16(data + kOffsetDataSize, headerSize - kOffsetDataSize) ||
      ReadBig(data + kOffsetDataCrc, 2) != Crc16(data + headerSize, dataSize - headerSize)) {
    ENGINE_ERROR("Crunched texture data fails its checksum");
    return nullptr;
  }
  if ((faces != 1 && faces != 6) || width < 1 || height < 1 || width > kMaxResolution || height > kMaxResolution ||
      format >= kFormatCount) {
    ENGINE_ERROR("Crunched texture has an unsupported shape (%u x %u, %u faces, format %u)", width, height, faces,
                 format);
    return nullptr;
  }
  for (uint32_t level = 0; level < levels; ++level) {
    uint32_t offset = ReadBig(data + kOffsetLevelOffsets + 4 * level, 4);
    // A level ends where the next one starts, and the last one at the end of the data. Keeping
    // offsets in ascending order lets UnpackLevel compute next - offset without wrapping.
    uint32_t next = level + 1 < levels ? ReadBig(data + kOffsetLevelOffsets + 4 * (level + 1), 4) : dataSize;
    if (offset < headerSize || offset > next || next > dataSize) {
      ENGINE_ERROR("Crunched texture level %u lies outside the data", level);
      return nullptr;
    }
  }
  CrunchUnpackContext* context = new (std::nothrow) CrunchUnpackContext();
  if (context == nullptr) {
    ENGINE_ERROR("No memory to unpack a crunched texture");
    return nullptr;
  }
  // The context keeps the pointer and copies nothing, so the caller's bytes must stay valid and
  // unchanged until Close.
  context->data_ = data;
  context->size_ = dataSize;
  CrunchTextureInfo& info = context->info_;
  info.width = width;
  info.height = height;
  info.levels = levels;
  info.faces = faces;
  info.format = format;
  info.bytesPerBlock = BytesPerBlock(format);
  info.userData0 = ReadBig(data + kOffsetUserData0, 4);
  info.userData1 = ReadBig(data + kOffsetUserData1, 4);
  if (!context->DecodePalettes()) {
    ENGINE_ERROR("Crunched texture palettes are damaged");
    delete context;
    return nullptr;
  }
  return context;
}

void CrunchUnpackContext::Close(CrunchUnpackContext* context) { delete context; }

// Fills the palettes and the models for the level streams. Entries are stored as differences from
// the previous entry, so each palette has to be decoded from its start and in order.
bool CrunchUnpackContext::DecodePalettes() {
  using namespace crunch;
  auto palette = [this](int which, uint32_t* offset, uint32_t* size, uint32_t* count) {
    const uint8_t* record = data_ + kOffsetPalettes + kPaletteRecordSize * which;
    *offset = ReadBig(record, 3);
    *size = ReadBig(record + 3, 3);
    *count = ReadBig(record + 6, 2);
    // An entry count of 0 means that the palette is absent, and its offset and size are then not
    // examined.
    return *count == 0 || (static_cast<uint64_t>(*offset) + *size <= size_ && *size > 0);
  };
  uint32_t offset[4], size[4], count[4];
  for (int i = 0; i < 4; ++i) {
    if (!palette(i, &offset[i], &size[i], &count[i])) return false;
  }
  const bool dxt5 = HasAlphaBlocks(info_.format);
  if (count[kColorEndpoints] == 0 || count[kColorSelectors] == 0) return false;
  if (dxt5 && (count[kAlphaEndpoints] == 0 || count[kAlphaSelectors] == 0)) return false;

  const uint32_t tablesSize = ReadBig(data_ + kOffsetTablesSize, 2);
  const uint32_t tablesOffset = ReadBig(data_ + kOffsetTablesOffset, 3);
  if (tablesSize == 0 || static_cast<uint64_t>(tablesOffset) + tablesSize > size_) return false;
  {
    // The models lie back to back in this order: chunk layouts, colour endpoint deltas, colour
    // selector deltas, then the alpha pair. Whether the alpha pair is read depends on the
    // palette's count, not on the format.
    BitReader tables(data_ + tablesOffset, tablesSize);
    if (!ReceiveModel(tables, chunkEncodingModel_)) return false;
    if (!ReceiveModel(tables, endpointDeltaModel_[0]) || !ReceiveModel(tables, selectorDeltaModel_[0])) return false;
    if (count[kAlphaEndpoints] != 0 &&
        (!ReceiveModel(tables, endpointDeltaModel_[1]) || !ReceiveModel(tables, selectorDeltaModel_[1]))) {
      return false;
    }
  }
  {
    // Colour endpoints: each of the six 5:6:5 components as a delta from the previous entry's.
    BitReader reader(data_ + offset[kColorEndpoints], size[kColorEndpoints]);
    // One model serves the 5-bit components, the other the 6-bit green ones.
    HuffmanModel models[2];
    if (!ReceiveModel(reader, models[0]) || !ReceiveModel(reader, models[1])) return false;
    uint32_t component[6] = {};
    const uint32_t masks[6] = {31, 63, 31, 31, 63, 31};
    colorEndpoints_.resize(count[kColorEndpoints]);
    for (uint32_t& endpoint : colorEndpoints_) {
      for (int c = 0; c < 6; ++c) {
        uint32_t delta = 0;
        if (!DecodeBelow(reader, models[masks[c] == 63 ? 1 : 0], masks[c] + 1, &delta)) return false;
        // Components wrap within their own width, so a step down is sent as a large delta: red 30
        // with delta 3 gives 33 & 31 = 1, and delta 31 means one less.
        component[c] = (component[c] + delta) & masks[c];
      }
      // Components in order: red, green, blue of the first colour, then of the second.
      endpoint = component[2] | (component[1] << 5) | (component[0] << 11) | (component[5] << 16) |
                 (component[4] << 21) | (component[3] << 27);
    }
  }
  {
    BitReader reader(data_ + offset[kColorSelectors], size[kColorSelectors]);
    HuffmanModel model;
    if (!ReceiveModel(reader, model)) return false;
    // Kept across entries, since deltas refer to the previous entry's values in linear order. They
    // are mapped to DXT1 selector numbers only when packed.
    uint32_t linear[16] = {};
    colorSelectors_.resize(count[kColorSelectors]);
    for (uint32_t& selectors : colorSelectors_) {
      for (int pair = 0; pair < 8; ++pair) {
        uint32_t symbol = 0;
        if (!DecodeBelow(reader, model, kColorSelectorDeltas, &symbol)) return false;
        // One symbol carries the deltas of two pixels, each from -3 to 3, in base 7. Symbol 26
        // gives 26 % 7 - 3 = 2 and 26 / 7 - 3 = 0, so a previous 3 becomes 5 & 3 = 1. Negative
        // steps wrap as unsigned values, and the mask brings them back into range.
        linear[pair * 2] = (linear[pair * 2] + symbol % 7 - 3) & 3;
        linear[pair * 2 + 1] = (linear[pair * 2 + 1] + symbol / 7 - 3) & 3;
      }
      selectors = 0;
      for (int i = 0; i < 16; ++i) selectors |= static_cast<uint32_t>(kDxt1FromLinear[linear[i]]) << (2 * i);
    }
  }
  if (count[kAlphaEndpoints] != 0) {
    BitReader reader(data_ + offset[kAlphaEndpoints], size[kAlphaEndpoints]);
    HuffmanModel model;
    if (!ReceiveModel(reader, model)) return false;
    uint32_t first = 0, second = 0;
    alphaEndpoints_.resize(count[kAlphaEndpoints]);
    for (uint16_t& endpoint : alphaEndpoints_) {
      uint32_t deltaFirst = 0, deltaSecond = 0;
      if (!DecodeBelow(reader, model, 256, &deltaFirst) || !DecodeBelow(reader, model, 256, &deltaSecond)) return false;
      first = (first + deltaFirst) & 255;
      second = (second + deltaSecond) & 255;
      endpoint = static_cast<uint16_t>(first | (second << 8));
    }
  }
  if (count[kAlphaSelectors] != 0) {
    BitReader reader(data_ + offset[kAlphaSelectors], size[kAlphaSelectors]);
    HuffmanModel model;
    if (!ReceiveModel(reader, model)) return false;
    uint32_t linear[16] = {};
    alphaSelectors_.resize(3 * static_cast<size_t>(count[kAlphaSelectors]));
    for (uint32_t entry = 0; entry < count[kAlphaSelectors]; ++entry) {
      for (int pair = 0; pair < 8; ++pair) {
        uint32_t symbol = 0;
        if (!DecodeBelow(reader, model, kAlphaSelectorDeltas, &symbol)) return false;
        // The same scheme for 3-bit values: two deltas from -7 to 7 in base 15, so symbol 112 = 7
        // * 15 + 7 leaves both pixels unchanged.
        linear[pair * 2] = (linear[pair * 2] + symbol % 15 - 7) & 7;
        linear[pair * 2 + 1] = (linear[pair * 2 + 1] + symbol / 15 - 7) & 7;
      }
      uint64_t packed = 0;
      for (int i = 0; i < 16; ++i) packed |= static_cast<uint64_t>(kDxt5FromLinear[linear[i]]) << (3 * i);
      // Each entry takes three words, so entry n starts at 3 * n; UnpackLevel relies on this for
      // its count and its lookups.
      for (int word = 0; word < 3; ++word) alphaSelectors_[entry * 3 + word] = static_cast<uint16_t>(packed >> (16 * word));
    }
  }
  return true;
}

// Writes one level of every face, each to its own destination of size bytes with rowPitch bytes
// between block rows. Levels do not depend on each other and can be unpacked in any order. After a
// failure the destinations may be partly written.
bool CrunchUnpackContext::UnpackLevel(uint8_t* const* destinations, uint32_t destinationCount, uint32_t size,
                                      uint32_t rowPitch, uint32_t level) {
  using namespace crunch;
  if (level >= info_.levels || destinationCount < info_.faces) {
    ENGINE_ERROR("Crunched texture level %u cannot be unpacked into %u destinations", level, destinationCount);
    return false;
  }
  const uint32_t levelWidth = info_.width >> level > 0 ? info_.width >> level : 1;
  const uint32_t levelHeight = info_.height >> level > 0 ? info_.height >> level : 1;
  // Partial blocks count as whole ones: a 10-pixel width at level 1 is 5 pixels, or (5 + 3) / 4 =
  // 2 blocks.
  const uint32_t blocksX = (levelWidth + 3) / 4, blocksY = (levelHeight + 3) / 4;
  const uint32_t blockBytes = info_.bytesPerBlock;
  // The last row needs only its blocks, not the full pitch: 3 x 2 blocks of 8 bytes with a pitch
  // of 32 need 32 + 24 = 56 bytes.
  if (rowPitch < blocksX * blockBytes || static_cast<uint64_t>(rowPitch) * (blocksY - 1) + blocksX * blockBytes > size) {
    ENGINE_ERROR("Crunched texture level %u does not fit its destination", level);
    return false;
  }
  const uint32_t offset = ReadBig(data_ + kOffsetLevelOffsets + 4 * level, 4);
  const uint32_t next = level + 1 < info_.levels ? ReadBig(data_ + kOffsetLevelOffsets + 4 * (level + 1), 4) : size_;
  BitReader reader(data_ + offset, next - offset);
  const bool dxt5 = HasAlphaBlocks(info_.format);
  const bool dxt3 = info_.format == kFormatDxt3;
  if (!dxt5 && info_.format != kFormatDxt1) {
    ENGINE_ERROR("Crunched texture format %u cannot be unpacked", info_.format);
    return false;
  }
  const uint32_t chunksX = (blocksX + 1) / 2, chunksY = (blocksY + 1) / 2;
  uint32_t encodingBits = 1;
  // These indices and the pending layouts start afresh for each level but run on across chunks,
  // rows and faces, so faces cannot be decoded separately.
  uint32_t colorEndpoint = 0, colorSelector = 0, alphaEndpoint = 0, alphaSelector = 0;
  const uint32_t colorEndpointCount = static_cast<uint32_t>(colorEndpoints_.size());
  const uint32_t colorSelectorCount = static_cast<uint32_t>(colorSelectors_.size());
  const uint32_t alphaEndpointCount = static_cast<uint32_t>(alphaEndpoints_.size());
  const uint32_t alphaSelectorCount = static_cast<uint32_t>(alphaSelectors_.size() / 3);
  auto advance = [&reader](const HuffmanModel& model, uint32_t count, uint32_t* index) {
    uint32_t delta = 0;
    if (!DecodeBelow(reader, model, count, &delta)) return false;
    *index += delta;
    // Index and delta are both below count, so one subtraction is enough to wrap: with 10 entries,
    // index 8 and delta 5 give 3.
    if (*index >= count) *index -= count;
    return true;
  };
  for (uint32_t face = 0; face < info_.faces; ++face) {
    uint8_t* destination = destinations[face];
    for (uint32_t chunkY = 0; chunkY < chunksY; ++chunkY) {
      // Rows run left to right and right to left in turn, so neighbouring chunks stay close.
      for (uint32_t step = 0; step < chunksX; ++step) {
        const uint32_t chunkX = (chunkY & 1) ? chunksX - 1 - step : step;
        if (encodingBits == 1) {
          uint32_t symbol = 0;
          if (!DecodeBelow(reader, chunkEncodingModel_, kChunkEncodingSymbols, &symbol)) goto damaged;
          // One symbol holds the layouts of several chunks, 3 bits each, with a marker bit above
          // them. When shifting has left only the marker, the value is 1 and the next symbol is
          // due.
          encodingBits = symbol | kChunkEncodingSymbols;
        }
        const uint32_t encoding = encodingBits & 7;
        encodingBits >>= 3;
        const uint32_t tiles = kChunkTileCount[encoding];
        uint32_t colorTiles[4], alphaTiles[4];
        // The stream order within a chunk is fixed: colour endpoints for its tiles, alpha
        // endpoints for its tiles, then selectors block by block. Changing the order of these
        // reads would misread all that follows.
        for (uint32_t tile = 0; tile < tiles; ++tile) {
          if (!advance(endpointDeltaModel_[0], colorEndpointCount, &colorEndpoint)) goto damaged;
          colorTiles[tile] = colorEndpoints_[colorEndpoint];
        }
        if (dxt5) {
          for (uint32_t tile = 0; tile < tiles; ++tile) {
            if (!advance(endpointDeltaModel_[1], alphaEndpointCount, &alphaEndpoint)) goto damaged;
            alphaTiles[tile] = alphaEndpoints_[alphaEndpoint];
          }
        }
        for (uint32_t block = 0; block < 4; ++block) {
          // Selectors are present for all four blocks, even those outside the level, so they must
          // be read before the padding test skips a block.
          if (!advance(selectorDeltaModel_[0], colorSelectorCount, &colorSelector)) goto damaged;
          if (dxt5 && !advance(selectorDeltaModel_[1], alphaSelectorCount, &alphaSelector)) goto damaged;
          const uint32_t x = chunkX * 2 + (block & 1), y = chunkY * 2 + (block >> 1);
          if (x >= blocksX || y >= blocksY) continue;  // the padding of an odd block count
          uint8_t* out = destination + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * blockBytes;
          const uint8_t tile = kChunkTiles[encoding][block];
          // Tested before dxt5, which is also set for DXT3: any other format without alpha blocks
          // than DXT1 was refused above.
          if (dxt3) {
            WriteExplicitAlpha(out, alphaTiles[tile], &alphaSelectors_[alphaSelector * 3]);
            out += 8;
          } else if (dxt5) {
            WriteLittle(out, alphaTiles[tile], 2);
            // The alpha half is 2 bytes of endpoints and 6 of selectors; the colour half follows 8
            // bytes later.
            for (int word = 0; word < 3; ++word) WriteLittle(out + 2 + 2 * word, alphaSelectors_[alphaSelector * 3 + word], 2);
            out += 8;
          }
          WriteLittle(out, colorTiles[tile], 4);
          WriteLittle(out + 4, colorSelectors_[colorSelector], 4);
        }
      }
    }
  }
  return true;
damaged:
  ENGINE_ERROR("Crunched texture level %u is damaged", level);
  return false;
}

// On success returns a new block allocated under label, which the caller owns, and replaces size
// with the decoded byte count. On failure returns null and leaves size and format unchanged. The
// input data is neither freed nor modified.
uint8_t* DecodeCrunchedTexture(const uint8_t* data, uint32_t* size, int32_t* format, int32_t mipCount, int32_t width,
                               int32_t height, int32_t imageCount, MemoryTag label) {
  CrunchUnpackContext* context = CrunchUnpackContext::Open(data, *size);
  if (context == nullptr) return nullptr;
  const CrunchTextureInfo& info = context->GetInfo();
  // Fewer mips than the file holds are accepted and the rest are left undecoded, but width, height
  // and face count must match exactly.
  if (mipCount < 1 || mipCount > static_cast<int32_t>(crunch::kMaxLevels) ||
      mipCount > static_cast<int32_t>(info.levels) || static_cast<int32_t>(info.width) != width ||
      static_cast<int32_t>(info.height) != height || static_cast<int32_t>(info.faces) != imageCount) {
    ENGINE_ERROR("Crunched texture of %u x %u, %u levels and %u faces does not match the texture (%d x %d, %d levels, "
                 "%d images)",
                 info.width, info.height, info.levels, info.faces, width, height, mipCount, imageCount);
    CrunchUnpackContext::Close(context);
    return nullptr;
  }
  const uint32_t blockBytes = info.bytesPerBlock;
  uint64_t imageBytes = 0;
  for (int32_t level = 0, w = width, h = height; level < mipCount; ++level) {
    // Must add up the same block sizes as the unpacking loop below, since its writes rely on this
    // total. An 8 x 8 DXT1 image with two levels takes 32 + 8 = 40 bytes.
    imageBytes += static_cast<uint64_t>((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  const uint64_t total = imageBytes * static_cast<uint64_t>(imageCount);
  // The total is reported through a 32-bit size, so a larger one is treated like a failed
  // allocation.
  uint8_t* pixels = total <= 0xFFFFFFFFu ? static_cast<uint8_t*>(AllocateTagged(total, 16, label, 0, __FILE__, __LINE__))
                                         : nullptr;
  if (pixels == nullptr) {
    ENGINE_ERROR("No memory for a decoded crunched texture of %llu bytes", static_cast<unsigned long long>(total));
    CrunchUnpackContext::Close(context);
    return nullptr;
  }
  uint64_t levelOffset = 0;
  for (int32_t level = 0, w = width, h = height; level < mipCount; ++level) {
    const uint32_t pitch = static_cast<uint32_t>((w + 3) / 4) * blockBytes;
    const uint32_t levelSize = pitch * static_cast<uint32_t>((h + 3) / 4);
    uint8_t* destinations[6];
    for (int32_t image = 0; image < imageCount && image < 6; ++image) {
      // Images lie one after another, each with its full mip chain. With 40 bytes per image and a
      // first level of 32, level 1 of image 2 starts at 2 * 40 + 32 = 112.
      destinations[image] = pixels + imageBytes * image + levelOffset;
    }
    if (!context->UnpackLevel(destinations, static_cast<uint32_t>(imageCount), levelSize, pitch,
                              static_cast<uint32_t>(level))) {
      FreeTagged(pixels, label);
      CrunchUnpackContext::Close(context);
      return nullptr;
    }
    levelOffset += levelSize;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  // The format and size change only on success, so a failed decode leaves the caller's record as it was.
  if (info.format <= crunch::kFormatDxt5) *format = 10 + static_cast<int32_t>(info.format);
  // info refers into the context, so closing has to wait until the format has been read from it.
  CrunchUnpackContext::Close(context);
  *size = static_cast<uint32_t>(total);
  return pixels;
}
