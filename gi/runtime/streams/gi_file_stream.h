// A stream over a file of the local file system, opened for reading or for writing (created or
// emptied). Little-endian elements, as the runtime writes them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gi/runtime/streams/gi_stream.h"

class GiFileStream final : public GiStream {
 public:
  enum class Mode { kRead, kWrite };
  // IsGood is false when the file could not be opened.
  GiFileStream(const char* path, Mode mode);
  ~GiFileStream() override;
  GiFileStream(const GiFileStream&) = delete;
  GiFileStream& operator=(const GiFileStream&) = delete;

  uint32_t Write(const void* data, uint32_t elementSize, uint32_t count) override;
  uint32_t Read(void* data, uint32_t elementSize, uint32_t count) override;
  uint64_t Tell() override;
  bool Seek(uint64_t position, int32_t origin) override;
  bool AtEnd() override;
  bool IsGood() override { return file_ != nullptr && std::ferror(file_) == 0; }

 private:
  FILE* file_ = nullptr;
};
