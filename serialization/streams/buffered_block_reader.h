// The read cursor over a BlockSource. It keeps one block locked so that transfer code reads small
// values inline with one pointer comparison; block ends, seeks and reads outside the attached range
// go through the out-of-line slow paths. A read outside the range is reported once; from then on slow
// and large reads give zeros, so damaged data reads as defaults rather than garbage, and the caller
// sees the damage in the end position that Detach returns.
#pragma once

#include <cstdint>
#include <cstring>

#include "serialization/streams/block_source.h"

class BufferedBlockReader {
 public:
  // Where the bytes came from, handed over by the object-file reader for the transfers; not
  // interpreted here.
  struct SourceLocation {
    uint64_t offset;
    uint32_t size;
  };

  // No source, no block, not failed. Called before every Attach.
  void Reset();
  void SetSourceLocation(const SourceLocation& location) { sourceLocation = location; }
  // Reads the bytes offset .. offset + size - 1 of source.
  void Attach(BlockSource* blockSource, uint32_t offset, uint32_t size);
  // Unlocks the block and returns the absolute end position; callers compare it, less the offset,
  // with the stored size of what they read.
  uint32_t Detach();

  void Seek(uint32_t position);
  void Skip(uint32_t n);
  // Rounds the cursor up to a multiple of 4 of the absolute position.
  void Align() {
    uintptr_t offset = reinterpret_cast<uintptr_t>(cursor) - reinterpret_cast<uintptr_t>(start);
    cursor = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(start) + ((offset + 3) & ~uintptr_t(3)));
  }

  // The inline read of a small value: one comparison, the slow path only at block ends.
  [[gnu::always_inline]] void Read(void* destination, uint32_t n) {
    if (reinterpret_cast<uintptr_t>(cursor) + n > reinterpret_cast<uintptr_t>(end)) {
      ReadSlow(destination, n);
      return;
    }
    std::memcpy(destination, cursor, n);
    cursor += n;
  }
  // A read at a remembered absolute position (named reads and converters).
  [[gnu::always_inline]] void ReadAt(uint32_t position, void* destination, uint32_t n) {
    cursor = CursorFor(position);
    if (reinterpret_cast<uintptr_t>(cursor) < reinterpret_cast<uintptr_t>(start) ||
        reinterpret_cast<uintptr_t>(cursor) + n > reinterpret_cast<uintptr_t>(end)) {
      ReadSlow(destination, n);
      return;
    }
    std::memcpy(destination, cursor, n);
    cursor += n;
  }

  // Where an absolute position lies in the locked block's memory (outside it for positions outside
  // the block), and whether n bytes there lie inside it: a positioned read without moving anything.
  [[gnu::always_inline]] const uint8_t* BytesAt(uint64_t position) const { return CursorFor(position); }
  // The absolute position of a byte of the locked block (BytesAt's inverse).
  [[gnu::always_inline]] uint64_t PositionOf(const uint8_t* at) const {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(at) - origin_);
  }
  [[gnu::always_inline]] bool InLockedBlock(const uint8_t* at, uint32_t n) const {
    return reinterpret_cast<uintptr_t>(at) >= reinterpret_cast<uintptr_t>(start) &&
           reinterpret_cast<uintptr_t>(at) + n <= reinterpret_cast<uintptr_t>(end);
  }
  // n is at most one block.
  [[gnu::noinline, gnu::cold]] void ReadSlow(void* buffer, uint32_t n);
  // Any size; whole blocks go straight from the source into buffer.
  void ReadLarge(void* buffer, uint32_t n);
  // Reports (once per attachment) and fails when [position, position + n) is not readable.
  void CheckRange(uint32_t position, uint32_t n);
  // A stored count of elements of at least elementSize bytes each (1 when 0) that the rest of the
  // range (or of the source, when that ends first) cannot hold is a range violation: reported once,
  // the reader fails, and the count is 0.
  uint32_t CheckCount(uint32_t count, uint32_t elementSize);

  // The absolute position; a reader that ran past 4 GiB after a violation stands at the last one.
  uint32_t GetPosition() const {
    uint64_t position = Position64();
    return position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position);
  }
  bool HasFailed() const { return failed != 0; }

  uint8_t* cursor;  // next byte; outside [start, end) after a seek or a direct read, forcing the slow path
  uint8_t* start;   // first byte of the locked block
  uint8_t* end;     // one past the last usable byte of the locked block
  BlockSource* source;  // not owned
  int32_t blockIndex;   // -1 when no block is locked
  uint32_t blockSize;
  uint32_t totalSize;   // the source's, taken at Attach: a source keeps its size while a reader is attached
  uint32_t rangeStart;
  uint32_t rangeEnd;
  uint8_t failed;       // set by the first violation, cleared only by Reset
  SourceLocation sourceLocation;

 private:
  uint64_t BlockStart() const { return static_cast<uint64_t>(static_cast<uint32_t>(blockIndex)) * blockSize; }
  // Positions are computed without wrapping: after a violation the cursor may stand past 4 GiB, and a
  // positioned read may put it before the locked block.
  uint64_t Position64() const {
    return BlockStart() + static_cast<uint64_t>(reinterpret_cast<intptr_t>(cursor) - reinterpret_cast<intptr_t>(start));
  }
  // The cursor that stands for an absolute position in the locked block's coordinates. Computed on
  // integers: for positions outside the block it lies outside the block's memory.
  uint8_t* CursorFor(uint64_t position) const { return reinterpret_cast<uint8_t*>(origin_ + position); }
  // start less the locked block's position, wrapping: where position 0 would be. Set with start
  // and blockIndex, so that a positioned read is one addition.
  void TakeOrigin() { origin_ = reinterpret_cast<uintptr_t>(start) - static_cast<uintptr_t>(BlockStart()); }
  uintptr_t origin_;
  // The checked start of a read past the cursor's block: the position, or false (the n bytes at out
  // zeroed and passed over) when the reader has failed or the range is not readable.
  bool StartCheckedRead(uint8_t* out, uint32_t n, uint32_t* position);
  void CheckRange64(uint64_t position, uint64_t n);
  // After a violation the position still moves on, never back into the range, and the cursor never
  // stands before the locked block (which the one-comparison fast path could not see).
  void AdvanceFailed(uint64_t position, uint64_t n);
  void ReportRangeViolation(int line);
  void LockAt(uint32_t index);
  void CopyFromLockedBlock(uint8_t* buffer, uint64_t position, uint32_t n, uint32_t* copiedFront);
};
