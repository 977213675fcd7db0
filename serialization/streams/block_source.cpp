/*
 * Gives block sources their default behaviour, plus ReadThroughBlocks, a shared copy loop with
 * which a source can build DirectRead from its own locks. LockBlock must therefore not call
 * DirectRead in a source that does so, or the two would recurse.
 */
#include "serialization/streams/block_source.h"

#include <cstring>

#include "foundation/text/core_string.h"
#include "foundation/reporting/report.h"

BlockSource::~BlockSource() = default;

bool BlockSource::DirectRead(void* buffer, uint32_t, uint32_t size) {
  ENGINE_ERROR("This block source has no direct reads");
  std::memset(buffer, 0, size);
  return false;
}

bool BlockSource::LockBlocksFrom(uint32_t index, uint8_t** start, uint8_t** end) {
  return LockBlock(index, start, end);
}

void BlockSource::GetName(CoreString& name) const { name.Reset(); }

bool BlockSource::ReadThroughBlocks(BlockSource& source, void* destination, uint32_t position, uint32_t size) {
  // Succeeds at any position, even past the end, and keeps stop - 1 below from wrapping at
  // position 0.
  if (size == 0) return true;
  const uint64_t total = source.GetTotalSize();
  const uint64_t blockSize = source.GetBlockSize();
  if (blockSize == 0 || static_cast<uint64_t>(position) + size > total) {
    ENGINE_ERROR("A read of %u bytes at %u passes the end of a source of %u bytes", size, position,
                 static_cast<uint32_t>(total));
    std::memset(destination, 0, size);
    return false;
  }
  auto* out = static_cast<uint8_t*>(destination);
  const uint64_t begin = position;
  const uint64_t stop = begin + size;
  bool ok = true;
  // Bounded by the last wanted byte, not by stop: with blocks of 4, position 2 and size 6 give
  // stop 8 and lock blocks 0 and 1, not 2.
  for (uint64_t i = begin / blockSize; i <= (stop - 1) / blockSize; ++i) {
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    const auto index = static_cast<uint32_t>(i);
    // The lock stands left of && so that it still runs after an earlier block has failed.
    ok = source.LockBlock(index, &start, &end) && ok;
    // The block holds stream bytes [i * blockSize, i * blockSize + (end - start)).
    const uint64_t blockBegin = i * blockSize;
    const uint64_t blockEnd = blockBegin + static_cast<uint64_t>(end - start);
    const uint64_t from = begin > blockBegin ? begin : blockBegin;
    const uint64_t to = stop < blockEnd ? stop : blockEnd;
    if (to > from) std::memcpy(out + (from - begin), start + (from - blockBegin), to - from);
    source.UnlockBlock(index);
  }
  return ok;
}

BlockSink::~BlockSink() = default;
