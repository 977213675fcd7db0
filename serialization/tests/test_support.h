// Test helpers: a report recorder, a block source over a byte vector with any block size that
// counts what it is asked, and a file service over bytes in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/core_string.h"
#include "foundation/reporting/report.h"
#include "serialization/streams/async_file_io.h"
#include "serialization/streams/block_source.h"

// Records every report made while it lives.
class ReportRecorder {
 public:
  struct Entry {
    std::string text;
    uint32_t flags;
  };
  ReportRecorder() {
    entries_ = &entries;
    SetReportHandler(&Handle);
  }
  ~ReportRecorder() {
    SetReportHandler(nullptr);
    entries_ = nullptr;
  }
  size_t Count() const { return entries.size(); }
  std::vector<Entry> entries;

 private:
  static void Handle(const char* text, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
    if (entries_ != nullptr) entries_->push_back(Entry{text, flags});
  }
  static inline std::vector<Entry>* entries_ = nullptr;
};

// Blocks of any size over a byte vector; counts locks and direct reads, and can fail a block.
class VectorBlockSource : public BlockSource {
 public:
  VectorBlockSource(std::vector<uint8_t> data, uint32_t blockSize) : bytes(std::move(data)), size(blockSize) {}

  bool DirectRead(void* buffer, uint32_t position, uint32_t count) override {
    directReads.push_back({position, count});
    std::memcpy(buffer, bytes.data() + position, count);
    return true;
  }
  bool LockBlock(uint32_t index, uint8_t** start, uint8_t** end) override {
    ++lockCount;
    ++lockCalls;
    uint64_t first = std::min<uint64_t>(uint64_t(index) * size, bytes.size());
    uint64_t last = std::min<uint64_t>(first + size, bytes.size());
    *start = bytes.data() + first;
    *end = bytes.data() + last;
    if (int64_t(index) == failingBlock) {
      std::memset(*start, 0, last - first);
      return false;
    }
    return true;
  }
  void UnlockBlock(uint32_t) override { --lockCount; }
  uint32_t GetBlockSize() const override { return size; }
  void GetName(CoreString& name) const override { name = "test bytes"; }
  uint32_t GetTotalSize() const override { return static_cast<uint32_t>(bytes.size()); }

  struct Range {
    uint32_t position;
    uint32_t size;
    bool operator==(const Range&) const = default;
  };
  std::vector<uint8_t> bytes;
  uint32_t size;
  int lockCount = 0;
  int lockCalls = 0;
  int64_t failingBlock = -1;
  std::vector<Range> directReads;
};

// Bytes from 0 counting up, so every position's byte is known.
inline std::vector<uint8_t> CountingBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A file service over one file held in memory. Requests complete as they are queued (the order of
// requests is what the tests look at); a read whose range covers an offset listed in
// failingOffsets fails, as a damaged sector fails every read that touches it.
class MemoryFileIO : public AsyncFileIO {
 public:
  struct Call {
    int32_t kind;
    uint64_t offset;
    uint32_t size;
    bool operator==(const Call&) const = default;
  };
  explicit MemoryFileIO(std::vector<uint8_t> data) : bytes(std::move(data)) {}

  void Enqueue(AsyncFileRequest* request) override {
    request->status.store(kAsyncFileQueued);
    calls.push_back({request->kind, request->offset, request->size});
    int32_t status = kAsyncFileDone;
    if (request->kind == kAsyncFileRead) {
      bool failing = std::any_of(failingOffsets.begin(), failingOffsets.end(), [request](uint64_t offset) {
        return offset >= request->offset && offset < request->offset + request->size;
      });
      if (failing || request->offset + request->size > bytes.size()) {
        status = kAsyncFileFailed;
      } else {
        std::memcpy(request->buffer, bytes.data() + request->offset, request->size);
      }
    }
    Complete(request, status);
  }
  void CloseFileSync(const CoreString& path) override { closed.push_back(path.CStr()); }
  uint64_t GetFileSize(const CoreString&) override { return bytes.size(); }

  std::vector<uint8_t> bytes;
  std::vector<Call> calls;
  std::vector<uint64_t> failingOffsets;
  std::vector<std::string> closed;
};
