// The file of one cached generated output: a 20-byte little-endian header (magic, width, height,
// format code, a spare byte, mip count, a reserved byte, packed size, raw size) and one LZ4 block
// of the image's whole mip chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/texture_generation/texture_generation.h"

class ContentStore;

constexpr uint32_t kGeneratedCacheMagic = 0xF0000D01u;
constexpr size_t kGeneratedCacheHeaderSize = 20;

// The bytes of the mip chain of an image of the format code (mip count 0: the whole chain).
uint32_t GetGeneratedChainSize(uint32_t width, uint32_t height, uint32_t formatCode, uint32_t mipCount);
// The magic, and a length of exactly the packed size plus the header.
bool CheckOutputFileHeader(const uint8_t* file, size_t length);
// The image of a file: its raw size must be the chain its header describes and the block must
// unpack to exactly that. desc.pixels (label 77) belongs to the caller on success.
bool ReadOutputFileImage(const uint8_t* file, size_t length, GeneratorImageDesc& desc);
// The file of an image of rawSize bytes; room is made in the store first (false, silently, when it
// has none). A null store skips that.
bool WriteOutputFileImage(const GeneratorImageDesc& desc, uint32_t rawSize, std::vector<uint8_t>& file,
                          ContentStore* store);
