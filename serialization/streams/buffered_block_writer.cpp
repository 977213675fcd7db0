/*
 * Carries written bytes into a sink through one locked block at a time. Attach comes first because
 * every write relies on its lock; WriteSlow swaps blocks as they fill, and Finish gives up the
 * last one.
 */
#include "serialization/streams/buffered_block_writer.h"

#include <algorithm>

void BufferedBlockWriter::Attach(BlockSink* blockSink) {
  sink = blockSink;
  blockIndex = 0;
  sink->LockBlockForWrite(0, &start, &end);
  cursor = start;
}

bool BufferedBlockWriter::Finish() {
  uint32_t position = GetPosition();
  // This block may be empty, when the last write ended exactly on a block end.
  sink->ReleaseBlock(static_cast<uint32_t>(blockIndex));
  return sink->SetFinalSize(position);
}

void BufferedBlockWriter::WriteSlow(const void* data, uint32_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint32_t blockSize = sink->GetBlockSize();
  uint32_t position = GetPosition();
  uint32_t inBlock = std::min<uint32_t>(n, static_cast<uint32_t>(end - cursor));
  std::memcpy(cursor, in, inBlock);
  // With blocks of 16, 6 bytes at position 14 put 2 here; 20 / 16 selects block 1, which takes the
  // other 4 and leaves the cursor at offset 4.
  uint32_t newIndex = (position + n) / blockSize;
  if (static_cast<int32_t>(newIndex) == blockIndex) {
    cursor += inBlock;
    return;
  }
  sink->ReleaseBlock(static_cast<uint32_t>(blockIndex));
  blockIndex = static_cast<int32_t>(newIndex);
  sink->LockBlockForWrite(newIndex, &start, &end);
  cursor = start + (position + n - newIndex * blockSize);
  // The rest begins at the new block's start.
  std::memcpy(start, in + inBlock, n - inBlock);
}

void BufferedBlockWriter::WriteLarge(const void* data, uint32_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint32_t blockSize = sink->GetBlockSize();
  while (n > 0) {
    // WriteSlow can cross only one block end per call.
    uint32_t chunk = std::min(n, blockSize);
    WriteSlow(in, chunk);
    in += chunk;
    n -= chunk;
  }
}
