/*
 * Passes variable-sized records from one producer thread to one consumer thread through a fixed
 * buffer without locks. The producer calls Reserve, fills the payload and calls Commit; the
 * consumer calls Peek, uses the payload in place and calls Release. The two indices run freely and
 * are masked only to address the storage, so their difference is the number of bytes in use.
 * Setting up or freeing the storage touches both sides' state, so neither side may be using the
 * ring then.
 */
#include "gi/runtime/scheduler/command_ring.h"

#include <cstring>

#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

uint32_t Load(const GiAtomicInt& index) { return static_cast<uint32_t>(index.load(std::memory_order_acquire)); }

// Only one side writes an index: the release store publishes the bytes before it.
void Advance(GiAtomicInt* index, uint32_t bytes) {
  // Relaxed is enough for reading one's own index; the unsigned sum makes the wrap past 2^32 well
  // defined.
  index->store(static_cast<int32_t>(static_cast<uint32_t>(index->load(std::memory_order_relaxed)) + bytes),
               std::memory_order_release);
}

void StoreWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

uint32_t LoadWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

bool CommandRing::Init(uint32_t ringSize, uint32_t ringAlignment) {
  if (storage != nullptr) FreeStorage();
  size = ringSize;
  alignment = ringAlignment;
  readIndex.store(0);
  writeIndex.store(0);
  consumerWriteView = 0;
  producerReadView = 0;
  mask = ringSize - 1;
  storage = nullptr;
  // A power of two divides 2^32, so masked offsets stay continuous when an index wraps.
  if (ringSize < 8 || (ringSize & (ringSize - 1)) != 0) {
    GiReport(kGiSeverityError, "GI command ring: size %u is not a power of two of at least 8", ringSize);
    return false;
  }
  storage = static_cast<uint8_t*>(GiAllocate(ringSize, ringAlignment, __FILE__, __LINE__, "CommandRing::Init"));
  if (storage == nullptr) {
    GiReport(kGiSeverityError, "GI command ring: cannot allocate its %u bytes", ringSize);
    return false;
  }
  return true;
}

// The views must move too, or a stale one would make an empty ring look filled. The count must be
// a multiple of 4, as record positions are.
void CommandRing::SetIndices(uint32_t index) {
  readIndex.store(static_cast<int32_t>(index));
  writeIndex.store(static_cast<int32_t>(index));
  consumerWriteView = index;
  producerReadView = index;
}

CommandRingSlot CommandRing::Reserve(uint32_t payloadSize, uint32_t payloadAlignment) {
  CommandRingSlot slot{this, nullptr, 0};
  if (storage == nullptr || refuseReservations != 0) return slot;
  const uint32_t align = payloadAlignment < 4 ? 4 : payloadAlignment;
  // A 5-byte payload rounds up to 8 and makes a 12-byte record; 64 bits keep a huge size from
  // wrapping to a small one.
  const uint64_t record = 4 + ((uint64_t{payloadSize} + 3) & ~uint64_t{3});
  // The worst case with padding must fit, or the producer would wait for ever.
  if (record + align - 4 > size || (align & (align - 1)) != 0) {
    GiReport(kGiSeverityError, "GI command ring: a %u-byte payload at alignment %u does not fit %u bytes",
             payloadSize, payloadAlignment, size);
    return slot;
  }
  const uint32_t recordSize = static_cast<uint32_t>(record);
  for (;;) {
    const uint32_t write = Load(writeIndex);
    // The payload is aligned, not the header: write 4 at alignment 16 puts the payload at 16, its
    // header at 12 and 8 bytes of padding at 4. This aligns the offset only, so the storage itself
    // must be aligned at least as strictly.
    const uint32_t payloadAt = (write + 4 + align - 1) & ~(align - 1);
    const uint32_t padding = payloadAt - (write + 4);
    const uint32_t needed = recordSize + padding;
    if (needed + (write - producerReadView) > size) {
      while (needed + (write - (producerReadView = Load(readIndex))) > size) OsSpinPause();
    }
    const uint32_t toEnd = size - (write & mask);
    // A record stays contiguous: in a 64-byte ring with write at 56, a 20-byte record skips the
    // last 8 bytes and starts again at offset 0. The marker fits, because toEnd is less than the
    // room just found.
    if (needed > toEnd) {
      StoreWord(storage + (write & mask), toEnd | kCommandRingSkipBit);
      Advance(&writeIndex, toEnd);
      continue;
    }
    if (padding != 0) {
      StoreWord(storage + (write & mask), padding | kCommandRingSkipBit);
      // The padding is published at once, so recordSize leaves it out and Commit advances by the
      // record alone.
      Advance(&writeIndex, padding);
    }
    StoreWord(storage + ((write + padding) & mask), recordSize);
    slot.payload = storage + (payloadAt & mask);
    slot.recordSize = recordSize;
    return slot;
  }
}

void CommandRing::Commit(const CommandRingSlot& slot) {
  if (slot.payload == nullptr) return;
  Advance(&slot.ring->writeIndex, slot.recordSize);
}

CommandRingSlot CommandRing::Peek() {
  CommandRingSlot slot{this, nullptr, 0};
  if (storage == nullptr) return slot;
  for (;;) {
    const uint32_t read = Load(readIndex);
    // Reading the index again only when the old view says empty spares the producer's cache line.
    if (consumerWriteView == read) {
      while ((consumerWriteView = Load(writeIndex)) == read) OsSpinPause();
    }
    const uint32_t header = LoadWord(storage + (read & mask));
    if ((header & kCommandRingSkipBit) != 0) {
      // Skipped bytes go back to the producer here; a real record's stay taken until Release, so a
      // second Peek before that returns the same record.
      Advance(&readIndex, header & ~kCommandRingSkipBit);
      continue;
    }
    slot.payload = storage + (read & mask) + 4;
    slot.recordSize = header;
    return slot;
  }
}

void CommandRing::Release(const CommandRingSlot& slot) {
  if (slot.payload == nullptr) return;
  Advance(&slot.ring->readIndex, slot.recordSize);
}

void CommandRing::FreeStorage() {
  GiFree(storage, __FILE__, __LINE__, "CommandRing::FreeStorage");
  storage = nullptr;
}
