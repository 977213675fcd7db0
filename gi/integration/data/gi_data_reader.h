// The stream the GI data readers read from: whole elements at a position, a seek, and a good flag
// that drops, and stays down, at the first read or seek that goes past the end. The base reads an
// open file; GiMemoryDataReader reads bytes already in memory (tests, the fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gi/runtime/streams/gi_stream.h"

class File;

class GiDataReader {
 public:
  GiDataReader() = default;
  virtual ~GiDataReader() = default;
  GiDataReader(const GiDataReader&) = delete;
  GiDataReader& operator=(const GiDataReader&) = delete;

  // Binds the reader to an open file (null: a reader of no bytes), sets the good flag and clears
  // the position. Answers the reader.
  static GiDataReader* Construct(GiDataReader* reader, File* file);

  // Reads up to count elements of elementSize bytes; the number of whole elements read. Fewer than
  // asked drops the good flag; the bytes of a partly read element are left as they were.
  virtual uint32_t Read(void* destination, uint32_t elementSize, uint32_t count);
  virtual uint64_t Tell() { return position_; }
  // A position past the end drops the good flag.
  virtual void Seek(uint64_t position);
  virtual bool IsGood() { return good_; }
  // Bytes between the position and the end; 0 past it.
  uint64_t Remaining();

 protected:
  // The stream's length and its bytes at an offset: the number of bytes copied.
  virtual uint64_t Length();
  virtual uint64_t ReadBytes(uint64_t offset, void* destination, uint64_t size);

  File* file_ = nullptr;
  uint64_t position_ = 0;
  bool good_ = false;
};

// A reader over size bytes owned by the caller, good from the start.
class GiMemoryDataReader : public GiDataReader {
 public:
  GiMemoryDataReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) { good_ = true; }

 protected:
  uint64_t Length() override { return size_; }
  uint64_t ReadBytes(uint64_t offset, void* destination, uint64_t size) override;

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// The reader as a runtime stream, for the runtime objects that read themselves (the RTEX image).
// Reading only: writes write nothing.
class GiDataReaderStream final : public GiStream {
 public:
  explicit GiDataReaderStream(GiDataReader& reader) : reader_(reader) {}
  uint32_t Write(const void*, uint32_t, uint32_t) override { return 0; }
  uint32_t Read(void* data, uint32_t elementSize, uint32_t count) override {
    return reader_.Read(data, elementSize, count);
  }
  uint64_t Tell() override { return reader_.Tell(); }
  bool Seek(uint64_t position, int32_t) override {
    reader_.Seek(position);
    return reader_.IsGood();
  }
  bool AtEnd() override { return reader_.Remaining() == 0; }
  bool IsGood() override { return reader_.IsGood(); }

 private:
  GiDataReader& reader_;
};
