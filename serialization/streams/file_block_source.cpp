#include "serialization/streams/file_block_source.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {
constexpr uint32_t kReadErrorFlags = 0x8011;
// A run never needs more memory than this, whatever the block size.
constexpr uint64_t kRunByteLimit = uint64_t(1) << 20;
}

FileBlockSource::FileBlockSource(const CoreString& filePath, uint32_t size, AsyncFileIO* fileService)
    : blockSize(size), fileSize(0), blocksPerRun(1), path(filePath),
      slot{{nullptr, -1, 0, -1}, {nullptr, -1, 0, -1}},
      service(fileService != nullptr ? fileService : GetAsyncFileIO()) {
  if (service == nullptr) {
    ENGINE_ERROR("No file service to read '%s' with", path.CStr());
  } else {
    uint64_t size64 = service->GetFileSize(path);
    if (size64 > UINT32_MAX) {
      // Stored positions are 32-bit: only the first 4 GiB of a file can be addressed.
      ENGINE_ERROR("'%s' holds %" PRIu64 " bytes; only the first 4 GiB can be read", path.CStr(), size64);
      size64 = UINT32_MAX;
    }
    fileSize = static_cast<uint32_t>(size64);
  }
  // A small file is read in one request; a run is never longer than the file needs.
  uint64_t fileBlocks = (uint64_t(fileSize) + blockSize - 1) / blockSize;
  uint64_t runBlocks = std::min<uint64_t>({kFileBlocksPerRun, fileBlocks, kRunByteLimit / blockSize});
  blocksPerRun = static_cast<uint32_t>(std::max<uint64_t>(runBlocks, 1));
  // Runs are only faster: when memory is short the source reads one block at a time, as it would
  // with no room for runs, and only a source without room for single blocks reports it.
  if (!AllocateSlots(kAllocateNoFailureReport) && blocksPerRun > 1) {
    blocksPerRun = 1;
    AllocateSlots(0);
  }
}

bool FileBlockSource::AllocateSlots(uint32_t flags) {
  for (Slot& s : slot) {
    s.buffer = static_cast<uint8_t*>(
        AllocateTagged(size_t(blocksPerRun) * blockSize, 16, kMemoryTagFileBlocks, flags, __FILE__, __LINE__));
  }
  if (slot[0].buffer != nullptr && slot[1].buffer != nullptr) return true;
  for (Slot& s : slot) {
    FreeTagged(s.buffer, kMemoryTagFileBlocks);
    s.buffer = nullptr;
  }
  return false;
}

FileBlockSource::~FileBlockSource() {
  if (service != nullptr) {
    service->Wait(&request[0]);
    service->Wait(&request[1]);
  }
  for (Slot& s : slot) FreeTagged(s.buffer, kMemoryTagFileBlocks);
  if (service != nullptr) service->CloseFileSync(path);
}

void FileBlockSource::ReportFailedRead(uint64_t offset, uint32_t size) const {
  ReportFormatted(kReadErrorFlags, __FILE__, __LINE__, 0, "Could not read %u bytes at %" PRIu64 " of '%s'", size,
                  offset, path.CStr());
}

void FileBlockSource::LoadSlot(int s, uint32_t index, uint32_t blocks) {
  uint64_t offset = uint64_t(index) * blockSize;
  if (offset >= fileSize || service == nullptr) return;  // nothing is requested past the end
  AsyncFileRequest& r = request[s];
  r.path = path;
  r.buffer = slot[s].buffer;
  r.size = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(blocks) * blockSize, fileSize - offset));
  r.offset = offset;
  r.kind = kAsyncFileRead;
  slot[s].blockIndex = static_cast<int32_t>(index);
  slot[s].blockCount = static_cast<int32_t>((r.size + blockSize - 1) / blockSize);
  service->Enqueue(&r);
}

int FileBlockSource::FindOrLoadSlot(uint32_t index) {
  for (int s = 0; s < 2; ++s) {
    if (SlotHolds(s, index)) return s;  // possibly still loading
  }
  int s;
  if (!request[1].IsQueued()) {
    s = 1;
  } else if (!request[0].IsQueued()) {
    s = 0;
  } else {
    service->Wait(&request[0]);
    s = 0;
  }
  LoadSlot(s, index, blocksPerRun);
  return s;
}

bool FileBlockSource::LockBlock(uint32_t index, uint8_t** start, uint8_t** end) {
  if (slot[0].buffer == nullptr) {
    // Without room for its blocks the source reads nothing; the failed allocation was reported.
    ReportFailedRead(uint64_t(index) * blockSize, blockSize);
    *start = *end = nullptr;
    return false;
  }
  if (uint64_t(index) * blockSize >= fileSize || service == nullptr) {
    // Past the end the block is empty, so every read of it takes the checked slow path.
    *start = *end = slot[0].buffer;
    return true;
  }
  int s = FindOrLoadSlot(index);
  int other = 1 - s;
  uint32_t next = static_cast<uint32_t>(slot[s].blockIndex + slot[s].blockCount);
  if (!request[other].IsQueued() && !SlotHolds(other, next)) LoadSlot(other, next, blocksPerRun);
  AsyncFileRequest& r = request[s];
  // Most locks find their run read long ago: the status alone tells, without the service's wait.
  if (r.IsQueued()) service->Wait(&r);
  if (r.status.load(std::memory_order_acquire) == kAsyncFileFailed && slot[s].blockCount > 1) {
    // The run failed as a whole; the block alone may still be readable, and only its own failure
    // may make it read as zeros.
    LoadSlot(s, index, 1);
    service->Wait(&r);
  }
  if (r.status.load(std::memory_order_acquire) == kAsyncFileFailed) {
    // Never hand out what the buffer held before: a failed block reads as zeros. The slot forgets
    // the block, so a later lock reads it again instead of repeating this failure.
    ReportFailedRead(r.offset, r.size);
    std::memset(slot[s].buffer, 0, r.size);
    slot[s].blockIndex = -1;
    slot[s].locked = -1;
    *start = slot[s].buffer;
    *end = slot[s].buffer + r.size;
    return false;
  }
  uint32_t intoRun = (index - static_cast<uint32_t>(slot[s].blockIndex)) * blockSize;
  slot[s].locked = static_cast<int32_t>(index);
  *start = slot[s].buffer + intoRun;
  *end = *start + std::min(blockSize, r.size - intoRun);
  return true;
}

void FileBlockSource::UnlockBlock(uint32_t index) {
  for (Slot& s : slot) {
    if (s.locked == static_cast<int32_t>(index)) {
      s.locked = -1;
      return;
    }
  }
}

bool FileBlockSource::DirectRead(void* buffer, uint32_t position, uint32_t size) {
  bool pastEnd = uint64_t(position) + size > fileSize;
  if (pastEnd) ReportFailedRead(position, size);
  if (service == nullptr) {
    std::memset(buffer, 0, size);
    return false;
  }
  directRequest.path = path;
  directRequest.buffer = buffer;
  directRequest.size = size;
  directRequest.offset = position;
  directRequest.kind = kAsyncFileRead;
  service->Enqueue(&directRequest);
  service->Wait(&directRequest);
  if (directRequest.status.load(std::memory_order_acquire) == kAsyncFileFailed) {
    if (!pastEnd) ReportFailedRead(position, size);
    std::memset(buffer, 0, size);
    return false;
  }
  return true;
}
