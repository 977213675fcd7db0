// The paged stream the GI integration reads and writes its data files through: whole elements at a
// position, through one 4,096-byte page that reads and writes share, and a good flag that drops,
// and stays down, at the first failed read, write or flush. The base reads an open file;
// GiMemoryDataReader reads bytes already in memory (tests, the fuzz target).
//
// Reads fill the page from a 4,096-aligned offset; a request that does not fit goes straight to
// the file. Writes gather in the page from the first written position until one leaves it (or jumps
// back before it) or Flush; the file sees them only then. A read that must refill the page flushes
// the written bytes first, so no write is lost. Destroying the stream does not flush it (a debug
// build asserts that nothing is left unwritten) and does not close the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gi/runtime/streams/gi_stream.h"

class File;

constexpr uint32_t kGiDataPageSize = 4096;

class GiDataReader {
 public:
  GiDataReader() = default;
  virtual ~GiDataReader();
  GiDataReader(const GiDataReader&) = delete;
  GiDataReader& operator=(const GiDataReader&) = delete;

  // Binds the reader to an open file (null: a reader of no bytes), sets the good flag and clears
  // the position. Answers the reader.
  static GiDataReader* Construct(GiDataReader* reader, File* file);

  // Reads up to count elements of elementSize bytes; the number of whole elements read. Fewer than
  // asked drops the good flag and leaves the position where it was.
  virtual uint32_t Read(void* destination, uint32_t elementSize, uint32_t count);
  // Writes count elements; count, or 0 (and the good flag down) when the bytes could not be
  // written or an earlier write not flushed.
  uint32_t Write(const void* source, uint32_t elementSize, uint32_t count);
  // Writes the gathered bytes; true when there were none or all were written. A failure keeps
  // them in the page.
  bool Flush();
  virtual uint64_t Tell() { return position_; }
  // Any position, past the end too: the next read is then short.
  bool SetPosition(uint64_t position) {
    position_ = position;
    return true;
  }
  // SetPosition for the data readers, which check their input as they go: a position past the
  // end drops the good flag.
  virtual void Seek(uint64_t position);
  virtual bool IsGood() { return good_; }
  // The stream's own end flag: it never rises (a short read says the end was reached).
  bool IsAtEnd() const { return atEnd_; }
  // Bytes between the position and the end of the file; 0 past it.
  uint64_t Remaining();

 protected:
  // The stream's length and its bytes at an offset: the number of bytes copied (written).
  virtual uint64_t Length();
  virtual uint64_t ReadBytes(uint64_t offset, void* destination, uint64_t size);
  virtual uint64_t WriteBytes(uint64_t offset, const void* source, uint64_t size);

  File* file_ = nullptr;
  uint64_t position_ = 0;
  bool good_ = false;

 private:
  // Fills the page from the aligned offset at or below position; false (good flag down, page empty)
  // when the bytes cannot be read.
  bool RefillPage(uint64_t position);

  bool atEnd_ = false;
  // The page: its file offset, and its valid (read) or written (pageDirty_) bytes from the start.
  uint64_t pageStart_ = 0;
  uint64_t pageCount_ = 0;
  bool pageDirty_ = false;
  uint8_t page_[kGiDataPageSize];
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
