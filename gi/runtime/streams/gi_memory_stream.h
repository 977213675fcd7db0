// A stream over bytes in memory: written bytes grow the buffer, reads and seeks stay inside what it
// holds. Little-endian elements, as the runtime writes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gi/runtime/memory/gi_vectors.h"
#include "gi/runtime/streams/gi_stream.h"

class GiMemoryStream final : public GiStream {
 public:
  GiMemoryStream() = default;
  // A stream that reads a copy of these bytes (good is false when the copy cannot be had).
  GiMemoryStream(const void* data, size_t size);
  ~GiMemoryStream() override;
  GiMemoryStream(const GiMemoryStream&) = delete;
  GiMemoryStream& operator=(const GiMemoryStream&) = delete;

  uint32_t Write(const void* data, uint32_t elementSize, uint32_t count) override;
  uint32_t Read(void* data, uint32_t elementSize, uint32_t count) override;
  uint64_t Tell() override { return position_; }
  bool Seek(uint64_t position, int32_t origin) override;
  bool AtEnd() override { return position_ >= Size(); }
  bool IsGood() override { return good_; }

  const uint8_t* Data() const { return bytes_.begin; }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.Size()); }

 private:
  GiByteVector bytes_;
  uint64_t position_ = 0;
  bool good_ = true;
};
