// RTEX: a texture of 32-bit texels stored as a chunk form. The form holds VERS (version 1 written,
// any read) and one BODY chunk: width, height, two 32-bit values carried through unchanged, then
// width × height texels, rows in order, all little-endian.
#pragma once

#include <cstdint>

#include "gi/runtime/streams/chunk_stream.h"

constexpr uint32_t kRtexFormType = GiChunkTag('R', 'T', 'E', 'X');
constexpr uint32_t kRtexBodyTag = GiChunkTag('B', 'O', 'D', 'Y');
constexpr uint32_t kRtexVersion = 1;
constexpr uint32_t kRtexBodyHeaderBytes = 16;
// The largest texel block a file may ask for (4096 × 4096 texels); larger claims are refused.
constexpr uint64_t kRtexMaxTexelBytes = uint64_t{4096} * 4096 * 4;

class RtexTexture {
 public:
  RtexTexture() = default;
  virtual ~RtexTexture();
  RtexTexture(const RtexTexture&) = delete;
  RtexTexture& operator=(const RtexTexture&) = delete;

  // Frees the texels, and the object itself when freeObject is set (a CreateRtexTexture one).
  virtual void Destroy(bool freeObject);
  // Each answers the good flag of its chunk stream.
  virtual bool Write(GiStream& stream) const;
  virtual bool Read(GiStream& stream);

  int32_t width = 0;
  int32_t height = 0;
  uint32_t values[2] = {0, 0};
  // A counted array of width × height texels (GiAllocateCountedArray), or null.
  uint32_t* texels = nullptr;
};

// A cleared texture in memory of the runtime's allocator; null when it cannot be had.
RtexTexture* CreateRtexTexture();
// Reads an RTEX form into the texture (any texels it held are freed first). A form of another type
// is reported and refused; a BODY whose sizes are not positive or whose texels would not fit its
// chunk or the cap is refused before anything is allocated; unknown chunks are logged and skipped.
bool ReadRtexForm(RtexTexture& texture, GiStream& stream);
bool WriteRtexForm(const RtexTexture& texture, GiStream& stream);
