/*
 * Carries data blocks between the recording side and the replay by address, inline in the ring's
 * own room, or in chunks of kCommandChunkSize. The stream does not say which route a block took,
 * so writer and reader each derive it from the size, the flags and the ring's half size. Both must
 * therefore be given the same arguments, and a change to the choice on one side has to be made on
 * the other.
 */
#include "graphics/device/threaded/command_stream.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"

bool CommandDataWriter::Write(ThreadedRingBuffer& ring, const void* data, uint32_t size, bool byReference,
                              bool alwaysChunked) {
  if (byReference) return WriteCommandItem(ring, data);
  if (GoesInline(ring, size, alwaysChunked)) {
    void* room = BeginInline(ring, size);
    if (room == nullptr) return false;
    if (size > 0) std::memcpy(room, data, size);
    EndInline(ring);
    return true;
  }
  ++chunkedBlocks;
  return ring.WriteChunked(data, size, 4, kCommandChunkSize);
}

void* CommandDataWriter::BeginInline(ThreadedRingBuffer& ring, uint32_t size) {
  ++inlineBlocks;
  // What precedes the block is published first, so that a reader can give back its room before a
  // large block needs it.
  ring.SubmitWrites();
  void* room = ring.ReserveWrite(size, 4);
  if (room != nullptr) lastInlineOffset = static_cast<uint32_t>(static_cast<uint8_t*>(room) - ring.GetBuffer());
  return room;
}

const void* CommandDataReader::Read(ThreadedRingBuffer& ring, uint32_t size, bool byReference,
                                   bool alwaysChunked) {
  if (byReference) return ReadCommandItem<const void*>(ring);
  if (nested || (!alwaysChunked && size <= ring.GetHalfSize())) {
    // Gives back the bytes already read first, since the writer may be waiting for that room to
    // place this block.
    ring.ReleaseReads();
    return ring.ReserveRead(size, 4);
  }
  // An empty block was still written through WriteChunked, so its counterpart runs here too. The
  // null result is then no failure.
  if (size == 0) {
    ring.ReadChunked(nullptr, 0, 4, kCommandChunkSize);
    return nullptr;
  }
  // The buffer grows but does not shrink here: blocks of 10000, 6000 and 12000 bytes allocate
  // twice. Old contents are not kept, as the next read overwrites them.
  if (size > scratchSize) {
    ReleaseScratch();
    scratch = static_cast<uint8_t*>(ENGINE_ALLOCATE(size, kMemoryTagDeviceArray));
    if (scratch == nullptr) {
      ENGINE_ERROR("render worker: no memory for a data block of %u bytes", size);
      // The stream stays in step: the block is passed over.
      ring.ReadChunked(nullptr, size, 4, kCommandChunkSize);
      return nullptr;
    }
    scratchSize = size;
  }
  if (!ring.ReadChunked(scratch, size, 4, kCommandChunkSize)) return nullptr;
  return scratch;
}

void CommandDataReader::ReleaseScratch() {
  if (scratch != nullptr) ENGINE_FREE(scratch, kMemoryTagDeviceArray);
  scratch = nullptr;
  scratchSize = 0;
}
