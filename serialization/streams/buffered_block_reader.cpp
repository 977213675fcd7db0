#include "serialization/streams/buffered_block_reader.h"

#include <algorithm>

#include "foundation/text/core_string.h"
#include "foundation/reporting/report.h"

namespace {
// Reads outside an object's range are data errors of the file being read.
constexpr uint32_t kRangeErrorFlags = 0x8011;
// Lead and tail of the range message around the source's name.
constexpr char kRangeMessageLead[] = "Reading '";
constexpr char kRangeMessageTail[] =
    "' went outside the stored data of an object: the data is damaged or was written by another build.";

uint8_t gEmptyBlock[4];
// How far past 4 GiB a failed reader's position may run: a little, so Align cannot wrap it.
constexpr uint64_t kFailedPositionLimit = uint64_t(UINT32_MAX) + 16;
}  // namespace

void BufferedBlockReader::Reset() {
  cursor = gEmptyBlock;
  start = gEmptyBlock;
  end = gEmptyBlock;
  source = nullptr;
  blockIndex = -1;
  blockSize = 0;
  totalSize = 0;
  rangeStart = 0;
  rangeEnd = 0;
  failed = 0;
  sourceLocation = SourceLocation{0, 0};
  TakeOrigin();
}

void BufferedBlockReader::LockAt(uint32_t index) {
  blockIndex = static_cast<int32_t>(index);
  // A source holding the next blocks in one piece gives them with this one, so that the inline path
  // reads on through them without a lock per block. Past its own block the span ends at the range
  // end: the range checks of the slow paths see every read beyond it, as with one block locked.
  const bool locked = source->LockBlocksFrom(index, &start, &end);
  TakeOrigin();
  if (!locked) {
    failed = 1;  // the source reported it; the block is zeros
    return;
  }
  const uint64_t first = BlockStart();
  const uint64_t spanEnd = first + static_cast<uint64_t>(end - start);
  const uint64_t blockEnd = std::min<uint64_t>(spanEnd, first + blockSize);
  const uint64_t usableEnd = std::max(blockEnd, std::min<uint64_t>(spanEnd, rangeEnd));
  end = start + (usableEnd - first);
}

void BufferedBlockReader::Attach(BlockSource* blockSource, uint32_t offset, uint32_t size) {
  source = blockSource;
  blockSize = source->GetBlockSize();
  totalSize = source->GetTotalSize();
  rangeStart = offset;
  // Sizes come from stored tables: a range running past 4 GiB ends at the last position.
  rangeEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(offset) + size, UINT32_MAX));
  LockAt(offset / blockSize);
  // Shorten the first block to the range, so the fast path never reads past it there.
  uint64_t rangeInBlock = rangeEnd - uint64_t(static_cast<uint32_t>(blockIndex)) * blockSize;
  if (rangeInBlock < static_cast<uint64_t>(end - start)) end = start + rangeInBlock;
  cursor = CursorFor(offset);
  // The block is locked and the cursor set; of a seek's checks only the source's end can fail here.
  if (!failed && totalSize < offset) ReportRangeViolation(__LINE__);
}

uint32_t BufferedBlockReader::Detach() {
  CheckRange64(Position64(), 0);
  uint32_t position = GetPosition();
  if (blockIndex >= 0) source->UnlockBlock(static_cast<uint32_t>(blockIndex));
  blockIndex = -1;
  TakeOrigin();
  return position;
}

void BufferedBlockReader::ReportRangeViolation(int line) {
  failed = 1;
  CoreString name;
  if (source != nullptr) source->GetName(name);
  ReportFormatted(kRangeErrorFlags, __FILE__, line, 0, "%s%s%s", kRangeMessageLead, name.CStr(), kRangeMessageTail);
}

void BufferedBlockReader::CheckRange(uint32_t position, uint32_t n) { CheckRange64(position, n); }

void BufferedBlockReader::CheckRange64(uint64_t position, uint64_t n) {
  if (failed) return;
  uint64_t last = position + n;
  if (totalSize < last) ReportRangeViolation(__LINE__);
  if (rangeEnd < last) ReportRangeViolation(__LINE__);
  if (position < rangeStart) ReportRangeViolation(__LINE__);
}

uint32_t BufferedBlockReader::CheckCount(uint32_t count, uint32_t elementSize) {
  uint64_t bytes = uint64_t(count) * std::max<uint32_t>(elementSize, 1);
  // What is left is bounded by the range and by the source: a stored range may claim more bytes
  // than the source has.
  uint64_t limit = std::min<uint64_t>(rangeEnd, totalSize);
  uint64_t position = Position64();
  uint64_t left = position < limit ? limit - position : 0;
  if (bytes <= left) return count;
  if (!failed) ReportRangeViolation(__LINE__);
  failed = 1;
  return 0;
}

void BufferedBlockReader::AdvanceFailed(uint64_t position, uint64_t n) {
  uint64_t target = std::min(position + n, kFailedPositionLimit);
  cursor = target >= BlockStart() ? CursorFor(target) : end;
}

void BufferedBlockReader::Seek(uint32_t position) {
  CheckRange(position, 0);
  if (failed) return;
  uint32_t index = position / blockSize;
  // A position inside the locked span keeps it; its end belongs to the next block, whose bytes a
  // read from there needs.
  const bool inSpan = blockIndex >= 0 && position >= BlockStart() &&
                      position - BlockStart() < static_cast<uint64_t>(end - start);
  if (!inSpan && static_cast<int32_t>(index) != blockIndex) {
    if (blockIndex >= 0) source->UnlockBlock(static_cast<uint32_t>(blockIndex));
    LockAt(index);
  }
  cursor = CursorFor(position);
}

void BufferedBlockReader::Skip(uint32_t n) {
  if (reinterpret_cast<uintptr_t>(cursor) + n <= reinterpret_cast<uintptr_t>(end)) {
    cursor += n;
    return;
  }
  uint64_t position = Position64();
  CheckRange64(position, n);
  if (failed) {
    AdvanceFailed(position, n);
    return;
  }
  Seek(static_cast<uint32_t>(position + n));
}

// Copies the bytes of [position, position + n) that the locked block holds into their places in
// buffer; *copiedFront tells how many of the first bytes were covered.
void BufferedBlockReader::CopyFromLockedBlock(uint8_t* buffer, uint64_t position, uint32_t n,
                                              uint32_t* copiedFront) {
  uint64_t blockStart = uint64_t(static_cast<uint32_t>(blockIndex)) * blockSize;
  uint64_t blockEnd = blockStart + static_cast<uint64_t>(end - start);
  uint64_t from = std::max(position, blockStart);
  uint64_t to = std::min(position + n, blockEnd);
  if (copiedFront != nullptr) *copiedFront = from == position && to > from ? static_cast<uint32_t>(to - from) : 0;
  if (to > from) std::memcpy(buffer + (from - position), start + (from - blockStart), to - from);
}

bool BufferedBlockReader::StartCheckedRead(uint8_t* out, uint32_t n, uint32_t* position) {
  uint64_t position64 = Position64();
  CheckRange64(position64, n);
  if (failed) {
    std::memset(out, 0, n);
    AdvanceFailed(position64, n);
    return false;
  }
  *position = static_cast<uint32_t>(position64);  // inside the source, so below 4 GiB
  return true;
}

void BufferedBlockReader::ReadSlow(void* buffer, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t position = 0;
  if (!StartCheckedRead(out, n, &position)) return;
  Seek(position);
  uint32_t front = 0;
  CopyFromLockedBlock(out, position, n, &front);
  if (front == n) {
    cursor = CursorFor(uint64_t(position) + n);
    return;
  }
  // The value straddles a block end: the rest comes from the next block. Bytes no block holds
  // (only possible with a source whose blocks leave gaps) read as zeros.
  std::memset(out + front, 0, n - front);
  Seek(position + n);
  CopyFromLockedBlock(out, position, n, nullptr);
  cursor = CursorFor(uint64_t(position) + n);
}

void BufferedBlockReader::ReadLarge(void* buffer, uint32_t n) {
  if (reinterpret_cast<uintptr_t>(cursor) + n <= reinterpret_cast<uintptr_t>(end)) {
    std::memcpy(buffer, cursor, n);
    cursor += n;
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t position = 0;
  if (!StartCheckedRead(out, n, &position)) return;
  uint32_t intoBlock = position % blockSize;
  if (intoBlock != 0) {
    uint32_t first = std::min(n, blockSize - intoBlock);
    ReadSlow(out, first);
    out += first;
    n -= first;
    position += first;
  }
  uint64_t available = std::min<uint64_t>(totalSize, uint64_t(position) + n) - position;
  uint64_t wholeBlocks = available / blockSize;
  if (wholeBlocks > 0 && !failed) {
    uint32_t bytes = static_cast<uint32_t>(wholeBlocks * blockSize);
    if (!source->DirectRead(out, position, bytes)) failed = 1;  // reported by the source; zeros
    cursor = CursorFor(uint64_t(position) + bytes);
    out += bytes;
    n -= bytes;
  }
  while (n > 0) {
    uint32_t chunk = std::min(n, blockSize);
    ReadSlow(out, chunk);
    out += chunk;
    n -= chunk;
  }
}
