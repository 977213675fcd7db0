// PackArchive: the shared file, block reads and the cache of decoded blocks. A block decoded whole
// is decoded once and read by many threads; a streamed block slides a 64 KiB window forward and is
// used by one reader at a time. Buffers are reused least recently used first; idle ones are freed
// when a new block would take the buffers over their byte budget, and all when the file's last user
// leaves.
#include <cstring>

#include "files/archives/pack_archive.h"
#include "files/streams/chunked_memory_stream.h"
#include "files/streams/stream_file.h"
#include "foundation/reporting/report.h"

// The count goes up even when the open fails, so an acquire that returned false still needs its
// ReleaseFile. PackEntryReader does this: its Close releases whatever the result was.
bool PackArchive::AcquireFile() {
  MutexLock hold(fileLock_);
  if (openCount_++ > 0) return true;
  if (file_.Open(fileEntry_, kFileOpenRead, 0)) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, 0, "Pack archive '%s' could not be opened for reading",
                  fileEntry_.path);
  return false;
}

// Locks are taken in the order fileLock_, then bufferLock_. Block decoding calls ReadRaw, which
// takes fileLock_, so it must run with bufferLock_ free; holding it there could deadlock against
// this method.
void PackArchive::ReleaseFile() {
  MutexLock hold(fileLock_);
  // A release at zero is ignored, so the count can't wrap below zero.
  if (openCount_ == 0 || --openCount_ > 0) return;
  file_.Close();
  file_.Destroy();
  std::lock_guard<std::mutex> buffers(bufferLock_);
  FreeBlockBuffers();
}

// The caller must have made sure that no thread still uses the buffer; neither busy nor users is
// tested here.
void PackArchive::DestroyBuffer(PackBlockBuffer* buffer) {
  if (buffer->decoderState != nullptr) {
    // The state goes back to the codec kind that made it. decoderKind is kept in the buffer for
    // this, because blockIndex may already name another block or none.
    Decompressor* codec = GetDecompressor(buffer->decoderKind);
    if (codec != nullptr) codec->DestroyStreamState(buffer->decoderState);
  }
  buffer->decoded.FreeStorage();
  buffer->compressed.FreeStorage();
  DeleteTagged(buffer, kMemoryTagFileSystem);
}

// Expects bufferLock_ to be held, and drops the buffers without looking at busy or users. That
// fits ReleaseFile, which gets here only when the open count falls to zero.
void PackArchive::FreeBlockBuffers() {
  for (PackBlockBuffer* buffer : blockBuffers_) DestroyBuffer(buffer);
  blockBuffers_.size = 0;
}

// entry point for tests' checks: how many decoded block buffers are held; game has no reader.
size_t PackArchive::GetBlockBufferCount() {
  std::lock_guard<std::mutex> hold(bufferLock_);
  return blockBuffers_.size;
}

namespace {
// On the thread that holds the buffer, after its arrays may have changed.
void NoteHeldBytes(PackBlockBuffer* buffer) {
  // Capacity is counted rather than size, because a buffer keeps its storage when its arrays are
  // emptied for the next block. The value is atomic since the decoding thread stores it without
  // bufferLock_ while another thread may be adding up the totals.
  buffer->heldBytes.store(static_cast<uint64_t>(buffer->decoded.Capacity()) + buffer->compressed.Capacity(),
                          std::memory_order_relaxed);
}
uint64_t BufferBytes(const PackBlockBuffer* buffer) { return buffer->heldBytes.load(std::memory_order_relaxed); }
}  // namespace

// The caller holds bufferLock_, which keeps the list from changing during the sum. A buffer that
// is being decoded counts with the value last noted for it.
uint64_t PackArchive::HeldBytesLocked() const {
  uint64_t bytes = 0;
  for (const PackBlockBuffer* buffer : blockBuffers_) bytes += BufferBytes(buffer);
  return bytes;
}

// entry point for tests' checks: the bytes the decoded block buffers hold; game has no reader.
uint64_t PackArchive::GetBlockBufferBytes() {
  std::lock_guard<std::mutex> hold(bufferLock_);
  return HeldBytesLocked();
}

// Frees idle buffers, oldest stamp first, until the others plus the coming block fit the budget.
// The caller holds bufferLock_ and has marked keep as busy. The bytes keep holds now are left out,
// as needed stands for what it will hold.
void PackArchive::TrimBlockBuffers(PackBlockBuffer* keep, uint64_t needed) {
  for (;;) {
    uint64_t others = HeldBytesLocked() - BufferBytes(keep);
    if (others + needed <= kPackBlockCacheBudget) return;
    // The list size serves as the mark for "none found yet".
    size_t oldest = blockBuffers_.size;
    for (size_t i = 0; i < blockBuffers_.size; ++i) {
      PackBlockBuffer* buffer = blockBuffers_[i];
      // A buffer without noted bytes would free nothing. Both marks must be clear: busy covers a
      // decode or a streamed reader, users covers readers that copy from or wait for a whole
      // block.
      if (buffer == keep || BufferBytes(buffer) == 0 || buffer->busy.load(std::memory_order_acquire) != 0 ||
          buffer->users.load(std::memory_order_acquire) > 0) {
        continue;
      }
      // The signed difference keeps the order when stamps wrap around: 0xFFFFFFFE minus 1 gives
      // -3, so the stamp from before the wrap counts as older than 1.
      if (oldest == blockBuffers_.size || static_cast<int32_t>(buffer->stamp - blockBuffers_[oldest]->stamp) < 0) {
        oldest = i;
      }
    }
    if (oldest == blockBuffers_.size) return;  // everything else is in use
    DestroyBuffer(blockBuffers_[oldest]);
    // The last buffer fills the gap, as the list order carries no meaning. Indexes found earlier
    // are stale after this, so the next round searches from the start.
    blockBuffers_[oldest] = blockBuffers_[blockBuffers_.size - 1];
    --blockBuffers_.size;
  }
}

// Creates one decompressor per kind on first use and shares it between threads; the state of a
// stream lives in its buffer. The range test comes first because kind indexes the array. Callers
// may hold bufferLock_, so decompressorLock_ is the inner lock of the two.
Decompressor* PackArchive::GetDecompressor(uint32_t kind) {
  if (kind == kCompressionNone || kind >= kPackDecompressorSlots) return nullptr;
  std::lock_guard<std::mutex> hold(decompressorLock_);
  if (decompressors_[kind] == nullptr) decompressors_[kind] = CreateDecompressor(kind, kMemoryTagFileSystem);
  return decompressors_[kind];
}

// Reads bytes at a position counted from dataStart_. The lock covers the whole read, including
// both halves of a split one. Reaching the end early is reported through a smaller count, not as a
// failure.
bool PackArchive::ReadRaw(uint64_t position, uint64_t size, void* buffer, uint64_t* count) {
  *count = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  MutexLock hold(fileLock_);
  // With this flag set, the eight file bytes after the first five are left out of what callers
  // see. A read of 10 bytes at position 3 takes 2 bytes from 3 and 4, then 8 bytes starting at 13.
  if (skipLengthField_) {
    if (position < 5) {
      uint64_t head = 5 - position < size ? 5 - position : size;
      uint64_t got = 0;
      if (!file_.ReadAt(dataStart_ + position, head, out, &got)) return false;
      *count += got;
      // A short head means that the data ended there. Reading on would put later bytes behind a
      // hole.
      if (got < head) return true;
      out += got;
      size -= got;
      position += got;
    }
    position += 8;
  }
  if (size == 0) return true;
  uint64_t got = 0;
  bool read = file_.ReadAt(dataStart_ + position, size, out, &got);
  *count += got;
  return read;
}

size_t PackArchive::FindBlock(uint64_t position) const {
  // The last block whose start is not above position.
  size_t low = 0;
  size_t high = blocks_.size;
  // starts[low] is at or below position, and high is past the last candidate. With starts 0, 100
  // and 250 and position 120, middle 1 moves low to 1, middle 2 moves high to 2, and block 1 is
  // the answer. Callers rule out an empty list first.
  while (high - low > 1) {
    size_t middle = (low + high) / 2;
    if (uncompressedStarts_[middle] <= position) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

// Gives the lowest file position that a read at position may still need when the file has been
// read up to readPosition. For a block that is not streamed this can lie before readPosition, at
// the start of its compressed bytes.
uint64_t PackArchive::GetNeededFilePosition(uint64_t position, uint64_t readPosition) const {
  if (blocks_.size == 0 || position >= GetTotalUncompressedSize()) return readPosition;
  size_t index = FindBlock(position);
  // A streamed block's decoder holds what it has read; a whole block is read again from its start.
  if (blocks_[index].IsStreamed()) return readPosition;
  uint64_t start = dataStart_ + compressedStarts_[index];
  return start < readPosition ? start : readPosition;
}

// Splits a read over consecutive blocks. With blocks starting at 0, 100 and 250, a read of 200
// bytes at 60 takes 40 bytes from the first, 150 from the second and 10 from the third. A failing
// block fails the whole read with a count of 0, even if earlier blocks were already copied to the
// buffer.
bool PackArchive::ReadData(uint64_t position, uint64_t size, void* buffer, uint64_t* count) {
  *count = 0;
  if (blocks_.size == 0 || position >= GetTotalUncompressedSize()) return false;
  size_t low = FindBlock(position);
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  for (size_t index = low; index < blocks_.size && done < size; ++index) {
    // Only the first block is entered in its middle; the later ones are read from their start.
    uint64_t offsetInBlock = index == low ? position - uncompressedStarts_[index] : 0;
    uint64_t want = size - done;
    uint64_t left = blocks_[index].uncompressedSize - offsetInBlock;
    if (want > left) want = left;
    uint64_t got = 0;
    if (!ReadBlock(static_cast<uint32_t>(index), offsetInBlock, want, out + done, &got)) return false;
    if (got == 0) break;
    done += got;
    // Stop at a short block, since going on would place the next block's bytes at the wrong
    // offset.
    if (got < want) break;
  }
  // The acquire load pairs with the release store in AssembleLegacyDirectory, so a thread that
  // sees true also sees the finished directory.
  if (!directoryLoaded_.load(std::memory_order_acquire) && done > 0) AssembleLegacyDirectory(position, buffer, done);
  *count = done;
  return true;
}

// Uncompressed blocks skip the cache and are read straight into the caller's buffer. For the
// others, both ways of getting a buffer return it with users already raised, and a streamed one
// also with busy set, so it can't be reused or freed during the copy.
bool PackArchive::ReadBlock(uint32_t index, uint64_t offsetInBlock, uint64_t size, void* buffer, uint64_t* count) {
  *count = 0;
  const PackBlock& block = blocks_[index];
  if (block.Kind() == kCompressionNone) return ReadRaw(compressedStarts_[index] + offsetInBlock, size, buffer, count);
  PackBlockBuffer* cached = FindBlockBuffer(index, offsetInBlock);
  int result = kPackDecodeDone;
  if (cached != nullptr) {
    cacheHits_.fetch_add(1, std::memory_order_relaxed);
  } else {
    cacheMisses_.fetch_add(1, std::memory_order_relaxed);
    cached = DecodeIntoNewBuffer(index, &result);
    if (cached == nullptr) return result >= 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t copied = 0;
  while (copied < size) {
    uint64_t at = offsetInBlock + copied;
    // A new streamed buffer starts at offset 0 of its block. For offset 100000 the first 64 KiB
    // window ends at 65536 and is passed over; the copy begins 34464 bytes into the second.
    uint64_t windowEnd = static_cast<uint64_t>(cached->windowStart) + cached->decoded.size;
    if (at >= cached->windowStart && at < windowEnd) {
      uint64_t take = windowEnd - at < size - copied ? windowEnd - at : size - copied;
      std::memcpy(out + copied, cached->decoded.data + (at - cached->windowStart), take);
      copied += take;
      continue;
    }
    // Only a streamed window can move on; a whole block holds everything it will ever hold.
    if (!block.IsStreamed()) break;
    // The new window starts where the old one ended, which is where the copy stands.
    result = DecodeNextPiece(cached);
    // The budget sum reads this value, so it is renewed after each piece that may have grown the
    // arrays.
    NoteHeldBytes(cached);
    // An incomplete piece that still brought bytes is worth copying. An incomplete one with no
    // bytes ends the loop, which would otherwise never finish.
    if (result != kPackDecodeDone && !(result == kPackDecodeIncomplete && cached->decoded.size > 0)) break;
  }
  // Once users and busy are both zero, another thread may reuse or free the buffer, so it is not
  // touched after these two lines.
  cached->users.fetch_sub(1, std::memory_order_acq_rel);
  if (block.IsStreamed()) cached->busy.store(0, std::memory_order_release);
  *count = copied;
  return result >= 0;
}

// Looks for a buffer that already serves the block and returns it claimed, or null when the caller
// has to decode. A whole block may be shared by many readers; a streamed buffer goes to the one
// reader that wins its busy flag.
PackBlockBuffer* PackArchive::FindBlockBuffer(uint32_t index, uint64_t offsetInBlock) {
  std::unique_lock<std::mutex> hold(bufferLock_);
  bool streamed = blocks_[index].IsStreamed();
  for (size_t i = 0; i < blockBuffers_.size; ++i) {
    PackBlockBuffer* buffer = blockBuffers_[i];
    if (buffer->blockIndex != static_cast<int32_t>(index)) continue;
    if (!streamed) {
      // Raised before the wait, because the wait lets go of bufferLock_. The count keeps reuse and
      // trimming away from the buffer until this reader wakes.
      buffer->users.fetch_add(1, std::memory_order_acq_rel);
      bufferReady_.wait(hold, [buffer] { return buffer->busy.load(std::memory_order_acquire) == 0; });
      // If the decode failed, the buffer was set to block -1 before the wake. The waiter then
      // gives up its claim and decodes the block itself.
      if (buffer->blockIndex != static_cast<int32_t>(index)) {
        buffer->users.fetch_sub(1, std::memory_order_acq_rel);
        return nullptr;
      }
      buffer->stamp = nextStamp_++;
      return buffer;
    }
    int32_t idle = 0;
    if (!buffer->busy.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) continue;
    // A window can't move back, so the offset must not lie before it. The end itself is accepted,
    // as the next piece starts there: a window from 65536 to 131072 serves offset 131072, but not
    // 131073.
    if (buffer->windowStart <= offsetInBlock && offsetInBlock <= buffer->windowStart + buffer->decoded.size) {
      buffer->users.fetch_add(1, std::memory_order_acq_rel);
      buffer->stamp = nextStamp_++;
      return buffer;
    }
    buffer->busy.store(0, std::memory_order_release);
  }
  return nullptr;
}

// Claims a buffer under bufferLock_, then decodes with the lock released so that other blocks stay
// available meanwhile. busy stays set throughout, which makes readers of the same whole block wait
// in FindBlockBuffer. On failure it returns null and leaves the reason in result.
PackBlockBuffer* PackArchive::DecodeIntoNewBuffer(uint32_t index, int* result) {
  PackBlockBuffer* chosen = nullptr;
  {
    std::lock_guard<std::mutex> hold(bufferLock_);
    // Up to kPackCachedBlocks buffers are kept before one is reused, so that readers moving
    // between a few blocks find them decoded.
    for (size_t i = 0; blockBuffers_.size >= kPackCachedBlocks && i < blockBuffers_.size; ++i) {
      PackBlockBuffer* buffer = blockBuffers_[i];
      int32_t idle = 0;
      if (!buffer->busy.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) continue;
      // At most one candidate is kept busy, the oldest so far. With stamps 7, 3 and 9, the first
      // is taken, then exchanged for 3 and released, and 9 is turned down.
      if (buffer->users.load(std::memory_order_acquire) > 0 ||
          (chosen != nullptr && static_cast<int32_t>(buffer->stamp - chosen->stamp) >= 0)) {
        buffer->busy.store(0, std::memory_order_release);
        continue;
      }
      if (chosen != nullptr) chosen->busy.store(0, std::memory_order_release);
      chosen = buffer;
    }
    // Reached while the list is still short, or when each buffer in it is in use. In the second
    // case the list grows past kPackCachedBlocks rather than making the reader wait.
    if (chosen == nullptr) {
      chosen = NewTagged<PackBlockBuffer>(kMemoryTagFileSystem);
      if (chosen != nullptr) {
        chosen->decoded.tag = kMemoryTagFileListItems;
        chosen->compressed.tag = kMemoryTagFileListItems;
        // Set before the buffer enters the list, so it is never seen there as idle before it has
        // been filled.
        chosen->busy.store(1, std::memory_order_relaxed);
        chosen->stamp = nextStamp_++;
        if (blockBuffers_.PushBack(chosen) == nullptr) {
          DeleteTagged(chosen, kMemoryTagFileSystem);
          chosen = nullptr;
        }
      }
      if (chosen == nullptr) {
        ENGINE_ERROR("Pack archive '%s': no buffer for block %u: out of memory", fileEntry_.path, index);
        *result = kPackDecodeFailed;
        return nullptr;
      }
    }
    AssignBuffer(chosen, static_cast<int32_t>(index));
    chosen->users.store(1, std::memory_order_release);
    const PackBlock& block = blocks_[index];
    // The bytes are estimated before the arrays grow. A streamed block needs one piece of input
    // and one of output, 128 KiB. A whole block of 128 KiB packed into 40 KiB needs 168 KiB, but
    // only 128 KiB when both sizes are equal, as it is then read in place.
    uint64_t needed = block.IsStreamed() ? 2ull * kPackStreamPieceSize
                                         : static_cast<uint64_t>(block.uncompressedSize) +
                                               (block.compressedSize != block.uncompressedSize ? block.compressedSize : 0);
    TrimBlockBuffers(chosen, needed);
  }
  bool streamed = blocks_[index].IsStreamed();
  *result = streamed ? DecodeNextPiece(chosen) : DecodeWholeBlock(chosen);
  NoteHeldBytes(chosen);
  // A streamed window may be partly filled and still useful, but a whole block that came up short
  // is not kept.
  if (*result == kPackDecodeDone || (streamed && *result == kPackDecodeIncomplete)) {
    if (!streamed) FinishWholeBlock(chosen);
    return chosen;
  }
  {
    std::lock_guard<std::mutex> hold(bufferLock_);
    // Index -1 is what tells waiting readers that the decode failed. It is set in the same locked
    // section that clears busy, so they can't wake to the old index.
    AssignBuffer(chosen, -1);
    chosen->users.fetch_sub(1, std::memory_order_acq_rel);
    chosen->busy.store(0, std::memory_order_release);
  }
  bufferReady_.notify_all();
  return nullptr;
}

// Wakes the readers waiting for the block; they test busy under the lock, so none misses it.
void PackArchive::FinishWholeBlock(PackBlockBuffer* buffer) {
  {
    std::lock_guard<std::mutex> hold(bufferLock_);
    buffer->busy.store(0, std::memory_order_release);
  }
  bufferReady_.notify_all();
}

// Prepares a buffer for a block, or for none with index -1. The caller holds bufferLock_ and the
// busy flag. The arrays only lose their size and keep their storage for the next block.
void PackArchive::AssignBuffer(PackBlockBuffer* buffer, int32_t index) {
  bool streamed = index >= 0 && blocks_[index].IsStreamed();
  uint32_t kind = index >= 0 ? blocks_[index].Kind() : 0;
  // The decoder state is kept only if the new block is streamed with the same codec kind; it is
  // then handed to CreateStreamState again through the same pointer.
  if (buffer->decoderState != nullptr && !(streamed && kind == buffer->decoderKind)) {
    Decompressor* old = GetDecompressor(buffer->decoderKind);
    if (old != nullptr) old->DestroyStreamState(buffer->decoderState);
    buffer->decoderState = nullptr;
  }
  buffer->blockIndex = index;
  buffer->windowStart = 0;
  buffer->decoded.size = 0;
  if (streamed && kind != kCompressionNone) {
    Decompressor* codec = GetDecompressor(kind);
    if (codec != nullptr && codec->CreateStreamState(&buffer->decoderState)) {
      buffer->decoderKind = kind;
    } else {
      // A null state is not reported here. DecodeNextPiece finds it and fails the block.
      buffer->decoderState = nullptr;
    }
  }
  buffer->compressed.size = 0;
  buffer->compressedConsumed = 0;
  buffer->compressedRead = 0;
  buffer->stamp = nextStamp_++;
}

int PackArchive::ReportOutOfMemory(uint32_t index) {
  ReportFormatted(kReportError, __FILE__, __LINE__, 0, "Pack archive '%s': block %u not decoded: out of memory",
                  fileEntry_.path, index);
  return kPackDecodeFailed;
}

// Fills decoded with the entire block. Runs without bufferLock_, relying on the busy flag that
// DecodeIntoNewBuffer set. Only kPackDecodeDone makes the buffer available to readers.
int PackArchive::DecodeWholeBlock(PackBlockBuffer* buffer) {
  uint32_t index = static_cast<uint32_t>(buffer->blockIndex);
  const PackBlock& block = blocks_[index];
  Decompressor* codec = GetDecompressor(block.Kind());
  if (codec == nullptr && block.Kind() != kCompressionNone) return kPackDecodeFailed;
  if (!ResizeByteArray(buffer->decoded, block.uncompressedSize)) return ReportOutOfMemory(index);
  uint64_t got = 0;
  // Equal sizes mean that the block was stored as it is, even if a codec is named, so its bytes go
  // directly into decoded.
  if (codec != nullptr && block.compressedSize != block.uncompressedSize) {
    if (!ResizeByteArray(buffer->compressed, block.compressedSize)) return ReportOutOfMemory(index);
    if (!ReadRaw(compressedStarts_[index], block.compressedSize, buffer->compressed.data, &got)) {
      return kPackDecodeReadFailed;
    }
    if (got < block.compressedSize) return kPackDecodeIncomplete;
    size_t consumed = block.compressedSize;
    size_t produced = block.uncompressedSize;
    // An output shorter than the block is refused, because readers would take the rest of the
    // array for decoded data.
    if (!codec->Decompress(buffer->compressed.data, &consumed, buffer->decoded.data, &produced) ||
        produced != block.uncompressedSize) {
      return kPackDecodeFailed;
    }
    // The compressed bytes are not needed again; keep the storage for the next block.
    buffer->compressed.size = 0;
  } else {
    if (!ReadRaw(compressedStarts_[index], block.compressedSize, buffer->decoded.data, &got)) {
      return kPackDecodeReadFailed;
    }
    if (got < block.compressedSize) return kPackDecodeIncomplete;
  }
  buffer->windowStart = 0;
  return kPackDecodeDone;
}

// Moves the window past what it holds and fills it with the next piece. In a block of 100000 bytes
// the first piece is 65536 bytes and the second 34464. The reader that holds busy is the only one
// to call this.
int PackArchive::DecodeNextPiece(PackBlockBuffer* buffer) {
  uint32_t index = static_cast<uint32_t>(buffer->blockIndex);
  const PackBlock& block = blocks_[index];
  Decompressor* codec = GetDecompressor(block.Kind());
  if (codec == nullptr && block.Kind() != kCompressionNone) return kPackDecodeFailed;
  if (codec != nullptr && buffer->decoderState == nullptr) return kPackDecodeFailed;
  // AssignBuffer set both fields to zero, so the first call stays at 0. After a short piece the
  // window advances only by the bytes it really held, so nothing is skipped.
  buffer->windowStart += static_cast<uint32_t>(buffer->decoded.size);
  if (buffer->windowStart >= block.uncompressedSize) {
    buffer->decoded.size = 0;
    return kPackDecodeIncomplete;  // the whole block was delivered
  }
  uint32_t piece = block.uncompressedSize - buffer->windowStart;
  if (piece > kPackStreamPieceSize) piece = kPackStreamPieceSize;
  if (!ResizeByteArray(buffer->decoded, piece) || !buffer->compressed.ReserveElements(kPackStreamPieceSize)) {
    return ReportOutOfMemory(index);
  }
  uint32_t fill = 0;
  int result = kPackDecodeDone;
  while (fill < piece) {
    // New input is read only once the old is used up, as it overwrites the array from its
    // beginning.
    if (buffer->compressedConsumed >= buffer->compressed.size && buffer->compressedRead < block.compressedSize) {
      uint32_t take = block.compressedSize - buffer->compressedRead;
      if (take > kPackStreamPieceSize) take = kPackStreamPieceSize;
      uint64_t got = 0;
      if (!ReadRaw(compressedStarts_[index] + buffer->compressedRead, take, buffer->compressed.data, &got)) {
        result = kPackDecodeReadFailed;
        break;
      }
      buffer->compressed.size = static_cast<size_t>(got);
      buffer->compressedConsumed = 0;
      buffer->compressedRead += static_cast<uint32_t>(got);
    }
    uint32_t unconsumed = static_cast<uint32_t>(buffer->compressed.size) - buffer->compressedConsumed;
    // Tells the decoder that no more input follows and that this window reaches the end of the
    // block.
    bool lastPiece = buffer->compressedRead == block.compressedSize &&
                     static_cast<uint64_t>(buffer->windowStart) + piece == block.uncompressedSize;
    // With every compressed byte given, a decoder may still hold output; it is asked once more.
    if (unconsumed == 0 && (codec == nullptr || buffer->compressedRead < block.compressedSize)) {
      result = kPackDecodeIncomplete;
      break;
    }
    size_t consumed = unconsumed;
    size_t produced = piece - fill;
    const uint8_t* input = unconsumed > 0 ? buffer->compressed.data + buffer->compressedConsumed : nullptr;
    if (codec != nullptr) {
      if (!codec->DecompressStream(buffer->decoderState, input, &consumed, buffer->decoded.data + fill, &produced,
                                   lastPiece)) {
        result = kPackDecodeFailed;
        break;
      }
      // Without progress on either side, the same call would repeat forever.
      if (consumed == 0 && produced == 0) {
        result = kPackDecodeIncomplete;
        break;
      }
    } else {
      if (produced > consumed) produced = consumed;
      consumed = produced;
      std::memcpy(buffer->decoded.data + fill, input, produced);
    }
    buffer->compressedConsumed += static_cast<uint32_t>(consumed);
    fill += static_cast<uint32_t>(produced);
  }
  // Set on failures inside the loop too, so the window covers only bytes that were produced.
  buffer->decoded.size = fill;
  return result;
}

// Tries to build the directory of a legacy archive from data that readers happen to request. The
// first bytes are parsed where they lie; if they are too few, they are collected in a stream and
// parsed again each time it grows.
void PackArchive::AssembleLegacyDirectory(uint64_t position, const void* bytes, uint64_t count) {
  std::lock_guard<std::mutex> hold(directoryLock_);
  // Another thread may have finished the directory while this one waited for the lock.
  if (directoryLoaded_.load(std::memory_order_acquire)) return;
  auto tryRead = [this](const uint8_t* data, uint64_t size) {
    PackCursor cursor{data, size, 0};
    int result = ReadLegacyEntries(cursor);
    if (result == kPackOk) result = CheckBlocks();
    if (result == kPackFormatError) {
      ReportFormatted(kReportError, __FILE__, __LINE__, 0, "Pack archive '%s': its directory is damaged",
                      fileEntry_.path);
    }
    // A failed attempt may have added some entries. They are removed so that the next attempt
    // starts from nothing.
    if (result != kPackOk) ClearDirectory();
    return result;
  };
  if (pendingDirectoryStream_ == nullptr) {
    if (position != 0) return;
    int result = tryRead(static_cast<const uint8_t*>(bytes), count);
    if (result == kPackOk) {
      directoryLoaded_.store(true, std::memory_order_release);
      return;
    }
    if (result == kPackFormatError) return;
    pendingDirectoryStream_ = NewTagged<StreamFile>(kMemoryTagFileSystem, kMemoryTagFileSystem, nullptr,
                                                    kStreamFileReadWrite);
    if (pendingDirectoryStream_ == nullptr || !pendingDirectoryStream_->IsOpen()) {
      DeleteTagged(pendingDirectoryStream_, kMemoryTagFileSystem);
      pendingDirectoryStream_ = nullptr;
      return;
    }
  }
  // Only bytes that continue what is held help; a read further on would leave a hole.
  uint64_t held = pendingDirectoryStream_->GetLength();
  // Overlapping reads add only their new part. With 4096 bytes held, a read of 1000 bytes at 4000
  // skips 96 and appends 904.
  if (position > held || position + count <= held) return;
  uint64_t skip = held - position;
  if (held + (count - skip) > kPackMaxInfoSize) return;
  uint64_t written = 0;
  pendingDirectoryStream_->WriteAt(held, count - skip, static_cast<const uint8_t*>(bytes) + skip, &written);
  ByteStream* stream = pendingDirectoryStream_->GetStream();
  const uint8_t* view = nullptr;
  if (!stream->Lock(&view)) return;
  int result = tryRead(view, stream->GetLength());
  // The view is given back before the stream behind it can be deleted below.
  stream->Unlock(view);
  if (result == kPackOk) {
    directoryLoaded_.store(true, std::memory_order_release);
    DeleteTagged(pendingDirectoryStream_, kMemoryTagFileSystem);
    pendingDirectoryStream_ = nullptr;
  }
}
