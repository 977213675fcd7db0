// StreamFile: a ByteStream opened as a file, with a position and an access mode. StreamFileHandler
// and MakeStreamFileEntry let a bare FileEntry be opened onto a StreamFile (a decoded buffer, a
// download) through the ordinary file operations.
#pragma once

#include "files/streams/byte_stream.h"
#include "files/streams/open_file_object.h"
#include "foundation/files/file_system_handler.h"

// Access modes of a StreamFile; the opening code applies truncation or the move to the end.
constexpr uint32_t kStreamFileRead = 0;
constexpr uint32_t kStreamFileWrite = 1;
constexpr uint32_t kStreamFileReadWrite = 2;
constexpr uint32_t kStreamFileAppend = 3;

class StreamFile final : public OpenFileObject {
 public:
  // Takes a reference to stream; without one a new chunked stream (label) is made.
  StreamFile(MemoryTag label, ByteStream* stream, uint32_t mode);
  ~StreamFile() override;

  bool IsOpen() override { return stream_ != nullptr; }
  bool Close() override;
  bool Read(uint64_t size, void* buffer, uint64_t* count) override;
  // In mode 1 or 3: false. At or beyond the length: true with 0 bytes.
  bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) override;
  bool Write(uint64_t size, const void* data, uint64_t* count) override;
  // In mode 0: false.
  bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* count) override;
  // A target beyond the length fails and keeps the position; the end itself is allowed.
  bool Seek(uint64_t offset, int32_t origin) override;
  uint64_t GetPosition() override { return position_; }
  bool SetLength(uint64_t length) override;
  uint64_t GetLength() override;

  ByteStream* GetStream() { return stream_; }
  uint32_t GetMode() const { return mode_; }

 private:
  ByteStream* stream_;
  uint32_t mode_;
  uint64_t position_;
};

// Serves one entry made by MakeStreamFileEntry; the entry can be opened once: the handler destroys
// itself at its Close.
class StreamFileHandler final : public OpenFileForwarding<FileSystemHandler> {
 public:
  StreamFileHandler(OpenFileObject* streamFile, MemoryTag label, bool closeWithFile, FileEntry* origin);

  bool Open(FileEntry& entry, int32_t mode, uint32_t flags) override;
  bool Close(FileEntry& entry) override;

 private:
  OpenFileObject* streamFile_;
  MemoryTag label_;
  bool closeWithFile_;
  FileEntry* origin_;  // the entry MakeStreamFileEntry made; cleared at Close with the copy closed
};

// entryOut becomes an entry with an empty path, no path handler and a new StreamFileHandler as its
// io handler. The entry must stay in place until the file on it is closed. False when out of memory.
bool MakeStreamFileEntry(FileEntry& entryOut, MemoryTag label, OpenFileObject* streamFile, bool closeWithFile);
// An entry over a MemoryBlockStream on buffer (borrowed, or owned with takeOwnership), opened in mode.
// entry point for the pack writer's staging buffer; game writes no pack archives.
bool MakeMemoryFileEntry(FileEntry& entryOut, MemoryTag label, uint32_t mode, void* buffer, uint64_t size,
                         bool takeOwnership);
