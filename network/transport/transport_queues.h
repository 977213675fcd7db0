// The lock-free pieces the transport's caller thread and worker thread share: a single-producer
// single-consumer queue that keeps and reuses its nodes, reference-counted packet buffers, and pools
// of fixed-size blocks whose blocks released on the other thread come back through a recycle queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/pool_allocator.h"

// The header of one ring of an SpscQueue; its capacity's slots follow it. The producer fills a ring
// until it holds capacity unread items, then links one twice the size and leaves this one to the
// consumer, which drains it and follows the link. The header fills a cache line, so the slots never
// share one with it.
struct alignas(64) SpscQueueRing {
  // The running total at which the producer left the ring; the largest value until then. Written
  // once, after next, with release, so a consumer that reads it has the link as well.
  std::atomic<uint64_t> end;
  std::atomic<SpscQueueRing*> next;  // the newer ring; the producer frees passed rings along it
  uint64_t mask;                     // capacity - 1; the capacity is a power of two

  // Null marks a slot the consumer has emptied or the producer has not filled yet.
  std::atomic<void*>* Slots() { return reinterpret_cast<std::atomic<void*>*>(this + 1); }
};

// One producer thread and one consumer thread. The items sit in a ring indexed by two running
// totals. The producer keeps its own copy of the consumer's total and reads the shared one only when
// its copy says the ring is full. The consumer finds the next item in its slot, which it empties as
// it takes the item: a consumer that polls an empty queue then reads only the slot the producer fills
// next, never a total the producer rewrites on every push, so neither side pulls a line the other
// writes across more often than the items themselves need. A full ring is not an error: the producer
// links a larger one. Neither side takes a lock or makes a system call unless a ring must be allocated.
class SpscQueue {
 public:
  // Room for at least capacity items (rounded up to a power of two) before the queue first grows; a
  // failed allocation is reported and leaves a queue whose pushes fail.
  explicit SpscQueue(uint32_t capacity);
  ~SpscQueue();
  SpscQueue(const SpscQueue&) = delete;
  SpscQueue& operator=(const SpscQueue&) = delete;

  // Producer. False for a null item (it would read as an empty slot) and when the queue had to grow
  // and could not.
  bool Push(void* item) {
    if (item == nullptr) return false;
    // Only the producer writes its total: its own reads of it need no order.
    const uint64_t index = pushedTotal.load(std::memory_order_relaxed);
    if (index == producer.writeLimit && !MakeRoom()) return false;
    // The total goes first, so that a consumer that sees the item counts it as well.
    pushedTotal.store(index + 1, std::memory_order_relaxed);
    // The release publishes what the item points to with it.
    producer.slots[index & producer.mask].store(item, std::memory_order_release);
    return true;
  }
  // Consumer. Null when empty.
  void* Pop() {
    const uint64_t index = poppedTotal.load(std::memory_order_relaxed);
    std::atomic<void*>* slot = &consumer.slots[index & consumer.mask];
    void* item = slot->load(std::memory_order_acquire);
    if (item == nullptr) {
      slot = NextRingSlot(index);
      if (slot == nullptr || (item = slot->load(std::memory_order_acquire)) == nullptr) return nullptr;
    }
    slot->store(nullptr, std::memory_order_relaxed);
    // The release hands the emptied slot back to the producer.
    poppedTotal.store(index + 1, std::memory_order_release);
    return item;
  }
  // Producer: true when items more would leave at most limit queued. The consumer's total is read
  // only when the producer's copy of it says there is no room.
  bool HasRoomFor(uint32_t items, uint32_t limit) {
    const uint64_t pushed = pushedTotal.load(std::memory_order_relaxed);
    if (pushed - producer.poppedCopy + items <= limit) return true;
    producer.poppedCopy = poppedTotal.load(std::memory_order_acquire);
    if (pushed - producer.poppedCopy + items <= limit) return true;
    // A producer that polls a full queue would otherwise take the consumer's total away from it
    // between every two pops; a short pause lets the consumer take a run of items first.
    SpinPause();
    return false;
  }
  // Items queued; exact when read by the producer, at most one push ahead when read by the consumer,
  // a recent value from any other thread.
  uint32_t Count() const {
    const uint64_t popped = poppedTotal.load(std::memory_order_acquire);
    return static_cast<uint32_t>(pushedTotal.load(std::memory_order_acquire) - popped);
  }
  // Producer: the slots of the ring it fills; it grows only when the consumer falls that far behind.
  uint32_t Capacity() const { return producer.ring == nullptr ? 0 : static_cast<uint32_t>(producer.mask + 1); }

 private:
  // Producer, at its write limit: refreshes its copy of the consumer's total, and links a larger
  // ring when the current one is still full.
  bool MakeRoom();
  // Consumer, at an empty slot: follows the link of a ring the producer has left and returns the
  // slot of the next item in the newer one; null when the producer has not left the ring, so that
  // nothing is queued.
  std::atomic<void*>* NextRingSlot(uint64_t popped);
  static void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  void FreePassedRings();
  void UseRing(SpscQueueRing* ring, uint64_t start);

  // Each side's fields and each shared total on a cache line of its own: the producer's writes to
  // its total do not evict the consumer's fields, nor the other way round.
  // The ring's slots and mask are copied here so the fast paths never read a ring's header.
  struct alignas(64) ProducerSide {
    SpscQueueRing* ring = nullptr;  // the ring it fills
    std::atomic<void*>* slots = nullptr;
    uint64_t mask = 0;
    uint64_t writeLimit = 0;  // the total at which the ring is full by the copy below
    uint64_t poppedCopy = 0;  // its copy of poppedTotal, never ahead of it
    uint64_t ringStart = 0;   // the total at which it began filling the ring
    SpscQueueRing* oldest = nullptr;  // the first ring not yet freed
  } producer;
  struct alignas(64) ConsumerSide {
    SpscQueueRing* ring = nullptr;  // the ring it drains
    std::atomic<void*>* slots = nullptr;
    uint64_t mask = 0;
  } consumer;
  alignas(64) std::atomic<uint64_t> pushedTotal{0};
  alignas(64) std::atomic<uint64_t> poppedTotal{0};
  // The member's alignment rounds the record up to whole lines, so nothing else shares the last.
};

// A datagram buffer, a block of a PacketPool; the bytes follow the header.
struct alignas(16) PacketBuffer {
  PacketBuffer* next;
  PacketBuffer* previous;
  uint8_t address[128];  // source or destination socket address
  uint32_t addressLength;
  std::atomic<uint32_t> referenceCount;
  uint32_t capacity;
  uint16_t length;
  uint32_t arrivalTime;  // transport time at which the datagram was read

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// The first fields of every block a pool hands out as a node.
struct PoolNodeLinks {
  void* next;
  void* previous;
};

constexpr uint32_t kPacketBlockAlignment = 16;

class PacketPool {
 public:
  // elementSize: bytes of one block (a buffer's header included), rounded up to a multiple of
  // kPacketBlockAlignment; limit: the event limit. Chunks
  // hold max(limit, 1024) blocks, rounded up to whole 4 KiB pages.
  PacketPool(uint32_t elementSize, uint32_t limit);
  ~PacketPool();
  PacketPool(const PacketPool&) = delete;
  PacketPool& operator=(const PacketPool&) = delete;

  // Owner thread. A buffer of up to capacity bytes (at most elementSize - the header) with one
  // reference held by the caller; null when no block can be had.
  PacketBuffer* TakeBuffer(uint32_t capacity);
  // Owner thread. A block with its links cleared; null when none can be had.
  void* TakeNode();
  // Null while the event queue already holds limit nodes; else TakeNode.
  void* TakeEventNode();
  // Owner thread: hands a node to the other thread. False (nothing queued) when no queue node could
  // be allocated.
  bool PushEvent(void* node);
  // The other thread: the oldest event node or null.
  void* PopEvent();

  uint32_t BufferCapacity() const { return elementSize - static_cast<uint32_t>(sizeof(PacketBuffer)); }
  uint32_t QueuedEvents() const { return queuedEvents.load(std::memory_order_relaxed); }
  uint32_t Limit() const { return limit; }

  PoolAllocator allocator;
  uint32_t elementSize;
  SpscQueue eventQueue;
  SpscQueue recycleQueue;
  uint32_t limit;
  std::atomic<uint32_t> queuedEvents{0};
};

// On the owning thread: drops one reference; the last one returns the block to the pool.
void ReleaseBuffer(PacketPool* pool, PacketBuffer* buffer);
// On the other thread: drops one reference; the last one sends the block back through the recycle queue.
void ReleaseBufferRemote(PacketPool* pool, PacketBuffer* buffer);
// On the other thread: sends a node back through the recycle queue.
void ReleaseNodeRemote(PacketPool* pool, void* node);
// Atomically replaces the pointer in slot; returns the pointer it held.
void* ExchangeSlot(std::atomic<void*>* slot, void* value);
