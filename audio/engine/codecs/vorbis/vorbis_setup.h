// The Vorbis setup header decoded into compact records inside one caller-provided arena: codebooks,
// floor 1 records, residues, mappings and modes. The size is measured beforehand with the same reads
// and the same allocation rules, so the caller can allocate exactly what the unpack takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/vorbis/vorbis_bit_reader.h"

// Result codes of the packet decoder (the values the format's reference decoder uses).
constexpr int32_t kVorbisNoSetup = -129;
constexpr int32_t kVorbisInvalidRequest = -131;
constexpr int32_t kVorbisBadSetup = -133;
constexpr int32_t kVorbisNotAudio = -135;
constexpr int32_t kVorbisBadPacket = -136;

constexpr int32_t kVorbisShortBlock = 256;
constexpr int32_t kVorbisLongBlock = 2048;
constexpr int32_t kVorbisMaxChannels = 16;
constexpr uint8_t kVorbisNoBook = 255;

struct VorbisCodebook {
  float minimum = 0;
  float delta = 0;
  uint32_t* codewords = nullptr;     // used entries' codewords, first bit as bit 31, ascending
  uint16_t* entryNumbers = nullptr;  // entry of each sorted codeword
  uint8_t* lengths = nullptr;        // length of each sorted codeword
  uint16_t* direct = nullptr;        // first lookupBits bits -> sorted index, 0xFFFF: search
  void* multiplicands = nullptr;     // per entry the packed multiplicands (8- or 16-bit words)
  uint16_t entries = 0;
  uint16_t usedEntries = 0;
  uint8_t dimensions = 0;
  uint8_t maxLength = 0;
  uint8_t lookupType = 0;
  uint8_t valueBits = 0;
  uint8_t packedWidth = 0;
  uint8_t lookupBits = 0;
};

struct VorbisFloorClass {
  uint8_t dimensions;
  uint8_t subclassBits;
  uint8_t masterBook;
  uint8_t subBooks[8];  // stored minus one: 255 = none
};

struct VorbisFloor1 {
  uint8_t partitions = 0;
  uint8_t partitionClass[31] = {};
  VorbisFloorClass* classes = nullptr;
  uint8_t multiplier = 0;
  uint8_t rangeBits = 0;
  uint16_t postCount = 0;
  uint16_t* x = nullptr;     // the two end posts first
  uint8_t* order = nullptr;  // posts sorted by x
  uint8_t* low = nullptr;
  uint8_t* high = nullptr;
};

struct VorbisResidue {
  uint16_t type = 0;
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t partitionSize = 0;
  uint8_t classifications = 0;
  uint8_t classbook = 0;
  uint8_t highestStage = 0;
  uint8_t* books = nullptr;  // classifications x 8, 255 = none
};

struct VorbisMapping {
  uint8_t submaps = 0;
  uint8_t* mux = nullptr;  // per channel, null with one submap
  uint8_t submapFloor[16] = {};
  uint8_t submapResidue[16] = {};
  uint16_t couplingSteps = 0;
  uint8_t* magnitude = nullptr;
  uint8_t* angle = nullptr;
};

struct VorbisSetupRecord {
  int32_t blockSizes[2] = {kVorbisShortBlock, kVorbisLongBlock};
  int32_t modeCount = 0;
  int32_t mappingCount = 0;
  int32_t floorCount = 0;
  int32_t residueCount = 0;
  int32_t bookCount = 0;
  uint8_t* modes = nullptr;  // 2 bytes per mode: block flag, mapping
  VorbisMapping* mappings = nullptr;
  uint8_t* floorTypes = nullptr;
  VorbisFloor1** floors = nullptr;
  VorbisResidue* residues = nullptr;
  VorbisCodebook* books = nullptr;
  // The bump area the tables come from (16-byte aligned start).
  unsigned char* arena = nullptr;
  size_t arenaSize = 0;
  size_t arenaUsed = 0;
};

struct VorbisStreamInfo {
  int32_t version = 0;
  int32_t channels = 0;
  int64_t rate = 0;
  VorbisSetupRecord* setup = nullptr;
};

namespace VorbisSetup {
// Bytes the unpack of this setup packet (after its 7-byte header) takes from the arena, or -1.
int64_t MeasureSize(const VorbisStreamInfo* info, VorbisBitReader* reader);
// Fills info->setup (block sizes already set, arena given); 0, kVorbisNoSetup or kVorbisBadSetup.
int32_t Unpack(VorbisStreamInfo* info, VorbisBitReader* reader);
}  // namespace VorbisSetup

// Decoding helpers the packet decoder shares with the setup: ilog, a codeword, a VQ vector.
int32_t VorbisIlog(uint32_t value);
// The entry the next codeword names, or -1 at the end of the packet or on a code not in the book.
int32_t VorbisDecodeEntry(const VorbisCodebook* book, VorbisBitReader* reader);
// Value k of entry e's vector (lookup types 1 only; type 0 books carry no vectors).
inline float VorbisBookValue(const VorbisCodebook* book, int32_t entry, int32_t k) {
  uint32_t packed = book->packedWidth == 1 ? static_cast<const uint8_t*>(book->multiplicands)[entry]
                                           : static_cast<const uint16_t*>(book->multiplicands)[entry];
  uint32_t mask = (1u << book->valueBits) - 1u;
  return book->minimum + book->delta * static_cast<float>((packed >> (k * book->valueBits)) & mask);
}
