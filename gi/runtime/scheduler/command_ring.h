// The single-producer single-consumer ring that carries commands to the GI scheduler's thread. The
// producer constructs a command in a reserved payload and commits it; the consumer peeks, runs it in
// place and releases its bytes. Records start at multiples of 4 with a 32-bit header: the record
// size (header included), or, with bit 31 set, a skip marker over the bytes up to the physical end
// or the padding in front of an aligned payload. Both indices count bytes modulo 2^32.
#pragma once

#include <cstdint>

#include "gi/runtime/platform/gi_platform.h"

constexpr uint32_t kCommandRingSkipBit = 0x80000000u;

struct CommandRing;

// A reserved or peeked record; a null payload means there is none.
struct CommandRingSlot {
  CommandRing* ring = nullptr;
  void* payload = nullptr;
  uint32_t recordSize = 0;
};

// Each index is written by its own side only, so it moves by a plain store, not a locked add. Each
// side's index on a cache line of its own, with that side's last view of the other index (the
// other index only grows, so an old view is on the safe side and is refreshed only when it says
// full or empty): the two threads then share a line only when they must.
struct CommandRing {
  uint8_t* storage = nullptr;
  uint32_t size = 0;       // a power of two
  uint32_t alignment = 0;  // of the storage, and what producers ask for their payloads
  alignas(64) GiAtomicInt readIndex{0};  // advanced by the consumer only
  uint32_t consumerWriteView = 0;        // the consumer's last read of writeIndex
  alignas(64) GiAtomicInt writeIndex{0};  // advanced by the producer only
  uint32_t producerReadView = 0;          // the producer's last read of readIndex
  alignas(64) uint32_t mask = 0;
  // Test hook, producer side: while non-zero, Reserve hands out no memory.
  uint32_t refuseReservations = 0;

  // Both indices 0, storage from the runtime's allocator. False (with a report) for a size that is
  // not a power of two of at least 8, or when the storage cannot be had: the ring then has none
  // and is never used.
  bool Init(uint32_t ringSize, uint32_t ringAlignment);
  // Starts both indices at the given count (the ring must be empty); lets tests cross 2^32.
  void SetIndices(uint32_t index);
  bool HasStorage() const { return storage != nullptr; }
  bool IsEmpty() const {
    return readIndex.load(std::memory_order_acquire) == writeIndex.load(std::memory_order_acquire);
  }
  // Consumer: whether a record waits, reading the producer's index only when the last view of it
  // says the ring is empty.
  bool HasRecordsForConsumer() {
    const int32_t read = readIndex.load(std::memory_order_relaxed);
    if (static_cast<uint32_t>(read) != consumerWriteView) return true;
    // Sequentially consistent: a waiter that has lowered its wake event's flag reads this next, and
    // a poster reads the flag after its commit (GiWakeEvent::Signal), so one of them sees the other.
    consumerWriteView = static_cast<uint32_t>(writeIndex.load(std::memory_order_seq_cst));
    return static_cast<uint32_t>(read) != consumerWriteView;
  }

  // Room for a payload (alignment below 4 counts as 4), spinning while the ring is too full. The
  // record is invisible to the consumer until Commit. Null payload: no storage, a record larger
  // than the ring (reported), or refuseReservations set.
  CommandRingSlot Reserve(uint32_t payloadSize, uint32_t payloadAlignment);
  // Publishes the record; a null slot publishes nothing.
  static void Commit(const CommandRingSlot& slot);
  // The next record, spinning while the ring is empty; passes skip markers. Null without storage.
  CommandRingSlot Peek();
  // Hands the record's bytes back to the producer.
  static void Release(const CommandRingSlot& slot);
  // Frees the storage; the ring is then without storage.
  void FreeStorage();
};
