// The DXBC shader container: its checksum (a variant of MD5 with its own final block), finding a
// chunk by its tag, and building a container from chunks. Shared by the layer, which checks the
// shaders it is given, and the back-end, which reads and rebuilds them. Every read is bounded by the
// length the caller gives.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kDxbcTag = 0x43425844;  // "DXBC"
constexpr uint32_t kDxbcHeaderSize = 32;

constexpr uint32_t MakeDxbcTag(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The 16-byte digest of length bytes (the container checksum is taken over bytes 20 to the end).
void ComputeDXBCChecksum(const void* bytes, size_t length, uint8_t out[16]);

// The chunk (its 8-byte header: tag, data size) of the first entry tagged fourCC, or null: not a
// container, a header, offset table or chunk running past length, or no such chunk.
const uint8_t* FindDxbcChunk(const void* blob, size_t length, uint32_t fourCC);

// The data size of a chunk FindDxbcChunk returned.
uint32_t GetDxbcChunkDataSize(const uint8_t* chunk);

// The size of the container holding the chunks (each a chunk header followed by its data), and when
// out has room for it the container itself with its checksum. 0 when it would pass 4 GiB.
size_t BuildDxbcContainer(const uint8_t* const* chunks, uint32_t count, uint8_t* out, size_t capacity);

// Recomputes the checksum of a whole container into bytes 4 to 19 (nothing for 20 bytes or fewer).
void WriteDxbcChecksum(uint8_t* container, size_t length);
