// The write cursor over a BlockSink. Small values are written inline while they leave at least one
// free byte in the locked block; everything else goes through the out-of-line WriteSlow, so a write
// that ends exactly on a block end already moves the writer to the next block.
#pragma once

#include <cstdint>
#include <cstring>

#include "serialization/streams/block_source.h"

class BufferedBlockWriter {
 public:
  // Locks block 0 of sink and puts the cursor at its start.
  void Attach(BlockSink* blockSink);
  uint32_t GetPosition() const {
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(blockIndex)) * sink->GetBlockSize() +
                                 static_cast<uint64_t>(cursor - start));
  }
  // Releases the block and tells the sink the final length; the sink's answer.
  bool Finish();

  // The inline write of a small value: one comparison, the slow path when the block would fill.
  [[gnu::always_inline]] void WriteInline(const void* data, uint32_t n) {
    if (reinterpret_cast<uintptr_t>(cursor) + n < reinterpret_cast<uintptr_t>(end)) {
      std::memcpy(cursor, data, n);
      cursor += n;
      return;
    }
    WriteSlow(data, n);
  }
  // Any size.
  void Write(const void* data, uint32_t n) {
    if (reinterpret_cast<uintptr_t>(cursor) + n < reinterpret_cast<uintptr_t>(end)) {
      std::memcpy(cursor, data, n);
      cursor += n;
      return;
    }
    WriteLarge(data, n);
  }
  // n is at most one block.
  [[gnu::noinline, gnu::cold]] void WriteSlow(const void* data, uint32_t n);
  // Zero bytes up to the next multiple of 4 of the absolute position.
  void Pad() {
    while (((cursor - start) & 3) != 0) {
      static const uint8_t kZero = 0;
      WriteInline(&kZero, 1);
    }
  }

  uint8_t* cursor;
  uint8_t* start;
  uint8_t* end;
  int32_t blockIndex;
  BlockSink* sink;  // not owned

 private:
  void WriteLarge(const void* data, uint32_t n);
};
