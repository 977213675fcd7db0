// Decoding crunched textures into DXT1 or DXT5 blocks. The unpack context validates the whole file
// (sizes, offsets and both checksums) and decodes the palettes once; each mip level is then unpacked
// into one destination per face. Damaged data fails with a report and never writes outside the
// destinations.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memory/memory_manager.h"

struct CrunchTextureInfo {
  uint32_t width = 0, height = 0, levels = 0, faces = 0;
  uint32_t format = 0;  // the crunch format
  uint32_t bytesPerBlock = 0;
  uint32_t userData0 = 0, userData1 = 0;
};

class CrunchUnpackContext {
 public:
  // Null (reported) when the data is not a valid crunched file.
  static CrunchUnpackContext* Open(const uint8_t* data, uint32_t size);
  static void Close(CrunchUnpackContext* context);

  const CrunchTextureInfo& GetInfo() const { return info_; }
  // Unpacks one level into faces destinations of size bytes each, rows rowPitch bytes apart. False
  // (reported) on damaged data or destinations too small for the level.
  bool UnpackLevel(uint8_t* const* destinations, uint32_t destinationCount, uint32_t size, uint32_t rowPitch,
                   uint32_t level);

  struct HuffmanModel {
    std::vector<uint16_t> firstCode;    // per size 1..16
    std::vector<uint16_t> countOfSize;  // per size 1..16
    std::vector<uint16_t> firstIndex;   // per size: index of its first symbol in `symbols`
    std::vector<uint16_t> symbols;      // symbols ordered by (size, symbol)
    uint32_t symbolCount = 0;
  };

 private:
  CrunchUnpackContext() = default;
  bool DecodePalettes();

  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  CrunchTextureInfo info_;
  std::vector<uint32_t> colorEndpoints_;
  std::vector<uint32_t> colorSelectors_;
  std::vector<uint16_t> alphaEndpoints_;
  std::vector<uint16_t> alphaSelectors_;  // three words per entry
  HuffmanModel chunkEncodingModel_;
  HuffmanModel endpointDeltaModel_[2];
  HuffmanModel selectorDeltaModel_[2];
};

// Decodes a crunched texture of imageCount faces into DXT blocks. *size gives the data's size and
// receives the decoded size; *format receives 10 (DXT1), 11 or 12 for crunch formats 0, 1 and 2 and is
// left as it was for the others. The file must have the given size, face count and at least mipCount
// levels (at most 16). Null (reported) on any failure.
uint8_t* DecodeCrunchedTexture(const uint8_t* data, uint32_t* size, int32_t* format, int32_t mipCount, int32_t width,
                               int32_t height, int32_t imageCount, MemoryTag label);
