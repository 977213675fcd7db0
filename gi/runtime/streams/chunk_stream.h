// Tagged chunks over any stream: a chunk is tag (4 bytes), size (4 bytes) and a payload of that
// size, which counts the zero pad byte a writer adds so that every chunk ends at an even position.
// A file is a FORM chunk whose payload starts with the form type and a VERS chunk. Both layers
// forward to the wrapped stream only while their good flag is set; a short read or write, or a
// failed seek, clears it, after which every chunk operation does nothing. Neither closes the
// wrapped stream.
#pragma once

#include <cstdint>

#include "gi/runtime/memory/gi_vectors.h"
#include "gi/runtime/streams/gi_stream.h"

constexpr uint32_t GiChunkTag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kChunkTagForm = GiChunkTag('F', 'O', 'R', 'M');
constexpr uint32_t kChunkTagVersion = GiChunkTag('V', 'E', 'R', 'S');
// What NextChunkTag answers at the end of the enclosing chunk or after a failure.
constexpr int64_t kNoChunkTag = -1;

// What both layers share: the wrapped stream, the good flag, and the calls that only forward. Each
// layer refuses the transfer of the other direction (none of its elements move).
class ChunkLayer : public GiStream {
 public:
  ChunkLayer(const ChunkLayer&) = delete;
  ChunkLayer& operator=(const ChunkLayer&) = delete;

  uint32_t Write(const void* data, uint32_t elementSize, uint32_t count) override;
  uint32_t Read(void* data, uint32_t elementSize, uint32_t count) override;
  uint64_t Tell() override { return stream_.Tell(); }
  bool Seek(uint64_t position, int32_t origin) override;
  bool AtEnd() override { return stream_.AtEnd(); }
  bool IsGood() override { return good_; }

 protected:
  explicit ChunkLayer(GiStream& stream) : stream_(stream) {}
  ~ChunkLayer() override = default;

  GiStream& stream_;
  bool good_ = true;
};

class ChunkReader final : public ChunkLayer {
 public:
  explicit ChunkReader(GiStream& stream);
  ~ChunkReader() override;

  uint32_t Write(const void* data, uint32_t elementSize, uint32_t count) override;

  // The next chunk's tag, or kNoChunkTag at the end of the open chunk or after a failure. enter: step
  // into the open chunk's payload (its first child); otherwise leave the open chunk, skipping what
  // was not read, and read its next sibling.
  int64_t NextChunkTag(bool enter);
  // Reads FORM, the form type, VERS and the version; the good flag.
  bool ReadFormHeader();

  uint32_t FormType() const { return formType_; }
  uint32_t Version() const { return version_; }
  // The payload size of the innermost open chunk (0 with none open).
  uint32_t OpenChunkSize() const { return sizes_.Size() == 0 ? 0 : sizes_.end[-1]; }
  // Clears the good flag: the caller found the data unusable.
  void Fail() { good_ = false; }

 private:
  void Pop();

  GiWordArray sizes_;
  GiVector<uint64_t> starts_;
  uint32_t formType_ = 0;
  uint32_t version_ = 0;
};

class ChunkWriter final : public ChunkLayer {
 public:
  explicit ChunkWriter(GiStream& stream);
  // Closes every open chunk first.
  ~ChunkWriter() override;

  uint32_t Read(void* data, uint32_t elementSize, uint32_t count) override;

  // Each answers the good flag.
  bool BeginChunk(uint32_t tag);
  bool EndChunk();
  bool CloseAllChunks();
  // FORM (left open), the type, and a closed VERS chunk holding the version.
  bool WriteFormHeader(uint32_t formType, uint32_t version);

 private:
  GiVector<uint64_t> sizeFields_;
};
