#include "network/transport/transport_queues.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_settings.h"

namespace {

// The queue's first ring holds at least two cache lines of slots, so that a producer a little ahead
// of its consumer writes to a line the consumer is not reading.
constexpr uint64_t kSmallestRing = 16;
// A producer held to capacity items by its own bound then still writes a few cache lines ahead of
// the slots the consumer is emptying, not into the line the consumer has just written.
constexpr uint64_t kSlack = 32;
constexpr uint64_t kLargestRing = uint64_t{1} << 31;

SpscQueueRing* AllocateRing(uint64_t capacity) {
  void* memory = AllocateTagged(sizeof(SpscQueueRing) + capacity * sizeof(std::atomic<void*>), alignof(SpscQueueRing),
                                kMemoryTagTransport, kAllocateNoFailureReport, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  SpscQueueRing* ring = new (memory) SpscQueueRing;
  ring->end.store(UINT64_MAX, std::memory_order_relaxed);
  ring->next.store(nullptr, std::memory_order_relaxed);
  ring->mask = capacity - 1;
  std::atomic<void*>* slots = ring->Slots();
  for (uint64_t i = 0; i < capacity; ++i) new (&slots[i]) std::atomic<void*>(nullptr);
  return ring;
}

// The consumer's ring of a queue whose first ring could not be allocated: its one slot stays empty
// and it is never left.
struct NoRing {
  SpscQueueRing header;
  std::atomic<void*> slot;
};
NoRing gNoRing{{{UINT64_MAX}, {nullptr}, 0}, {nullptr}};

void FreeRing(SpscQueueRing* ring) {
  ring->~SpscQueueRing();
  FreeTagged(ring, kMemoryTagTransport);
}

}  // namespace

SpscQueue::SpscQueue(uint32_t capacity) {
  consumer.ring = &gNoRing.header;
  consumer.slots = &gNoRing.slot;
  uint64_t rounded = kSmallestRing;
  while (rounded < uint64_t{capacity} + kSlack) rounded *= 2;
  SpscQueueRing* ring = AllocateRing(rounded);
  if (ring == nullptr) {
    ENGINE_ERROR("No memory for a transport queue of %u items", capacity);
    return;
  }
  producer.oldest = ring;
  UseRing(ring, 0);
  consumer.ring = ring;
  consumer.slots = ring->Slots();
  consumer.mask = ring->mask;
}

SpscQueue::~SpscQueue() {
  SpscQueueRing* ring = producer.oldest;
  while (ring != nullptr) {
    SpscQueueRing* next = ring->next.load(std::memory_order_relaxed);
    FreeRing(ring);
    ring = next;
  }
}

void SpscQueue::UseRing(SpscQueueRing* ring, uint64_t start) {
  producer.ring = ring;
  producer.slots = ring->Slots();
  producer.mask = ring->mask;
  producer.ringStart = start;
  producer.writeLimit = start + ring->mask + 1;
}

bool SpscQueue::MakeRoom() {
  SpscQueueRing* ring = producer.ring;
  if (ring == nullptr) return false;
  // The acquire pairs with the consumer's release: the slots it passed are read and may be reused.
  producer.poppedCopy = poppedTotal.load(std::memory_order_acquire);
  // Items the consumer took from older rings free no slot of this one.
  const uint64_t base = producer.poppedCopy > producer.ringStart ? producer.poppedCopy : producer.ringStart;
  producer.writeLimit = base + ring->mask + 1;
  const uint64_t pushed = pushedTotal.load(std::memory_order_relaxed);
  if (pushed != producer.writeLimit) return true;

  FreePassedRings();
  const uint64_t capacity = ring->mask + 1;
  SpscQueueRing* larger = capacity < kLargestRing ? AllocateRing(capacity * 2) : nullptr;
  if (larger == nullptr) {
    ENGINE_ERROR("No memory to grow a transport queue past %llu items", static_cast<unsigned long long>(capacity));
    return false;
  }
  ring->next.store(larger, std::memory_order_relaxed);
  // The release publishes the link with the end.
  ring->end.store(pushed, std::memory_order_release);
  UseRing(larger, pushed);
  return true;
}

std::atomic<void*>* SpscQueue::NextRingSlot(uint64_t popped) {
  SpscQueueRing* ring = consumer.ring;
  // The acquire pairs with the producer's release of the end: the link is visible with it. Short of
  // the end the empty slot is the producer's next one: nothing is queued.
  if (popped != ring->end.load(std::memory_order_acquire)) return nullptr;
  ring = ring->next.load(std::memory_order_relaxed);
  consumer.ring = ring;
  consumer.slots = ring->Slots();
  consumer.mask = ring->mask;
  return &consumer.slots[popped & consumer.mask];
}

void SpscQueue::FreePassedRings() {
  // A ring is passed once the consumer took an item beyond its end: it moved to the next ring before
  // that and never reads the old one again.
  while (producer.oldest != producer.ring &&
         producer.poppedCopy > producer.oldest->end.load(std::memory_order_relaxed)) {
    SpscQueueRing* next = producer.oldest->next.load(std::memory_order_relaxed);
    FreeRing(producer.oldest);
    producer.oldest = next;
  }
}

PacketPool::PacketPool(uint32_t elementSizeValue, uint32_t limitValue)
    // Blocks follow each other in a chunk: a size off the 16-byte grid would misalign every block
    // after the first (and the buffer header's vector stores fault on it).
    : elementSize((std::max<uint32_t>(elementSizeValue, sizeof(PoolNodeLinks)) + kPacketBlockAlignment - 1) /
                  kPacketBlockAlignment * kPacketBlockAlignment),
      eventQueue(1),
      recycleQueue(1),
      limit(limitValue) {
  const size_t blocks = std::max<size_t>(limitValue, 1024);
  const size_t chunkBytes = (blocks * elementSize / 4096 + 1) * 4096;
  allocator.Construct("transport pool", elementSize, chunkBytes, kMemoryTagTransport, kPacketBlockAlignment);
}

PacketPool::~PacketPool() { allocator.FreeAllChunks(); }

void* PacketPool::TakeNode() {
  void* block = recycleQueue.Pop();
  if (block == nullptr) {
    block = allocator.AllocateBlock();
    if (block == nullptr) return nullptr;
  }
  PoolNodeLinks* links = static_cast<PoolNodeLinks*>(block);
  links->next = nullptr;
  links->previous = nullptr;
  return block;
}

PacketBuffer* PacketPool::TakeBuffer(uint32_t capacity) {
  if (elementSize < sizeof(PacketBuffer) || capacity > BufferCapacity()) {
    ENGINE_ERROR("A packet buffer of %u bytes does not fit the pool's blocks", capacity);
    return nullptr;
  }
  void* block = recycleQueue.Pop();
  PacketBuffer* buffer;
  if (block != nullptr) {
    buffer = static_cast<PacketBuffer*>(block);
  } else {
    block = allocator.AllocateBlock();
    if (block == nullptr) return nullptr;
    buffer = new (block) PacketBuffer;
    buffer->referenceCount.store(0, std::memory_order_relaxed);
  }
  buffer->next = nullptr;
  buffer->previous = nullptr;
  buffer->addressLength = 0;
  buffer->arrivalTime = 0;
  buffer->capacity = capacity;
  buffer->length = 0;
  buffer->referenceCount.fetch_add(1, std::memory_order_relaxed);
  return buffer;
}

void* PacketPool::TakeEventNode() {
  // The limit counts what waits for the caller; the item beyond it is dropped.
  if (queuedEvents.load(std::memory_order_relaxed) >= limit) return nullptr;
  return TakeNode();
}

bool PacketPool::PushEvent(void* node) {
  queuedEvents.fetch_add(1, std::memory_order_relaxed);
  if (!eventQueue.Push(node)) {
    queuedEvents.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void* PacketPool::PopEvent() {
  void* node = eventQueue.Pop();
  if (node != nullptr) queuedEvents.fetch_sub(1, std::memory_order_relaxed);
  return node;
}

void ReleaseBuffer(PacketPool* pool, PacketBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) pool->allocator.Deallocate(buffer);
}

void ReleaseBufferRemote(PacketPool* pool, PacketBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) ReleaseNodeRemote(pool, buffer);
}

void ReleaseNodeRemote(PacketPool* pool, void* node) {
  if (node == nullptr) return;
  // The block stays in the pool's chunks either way; it is only lost for reuse until the pool goes.
  if (!pool->recycleQueue.Push(node)) ENGINE_ERROR("A transport block could not be returned to its pool");
}

void* ExchangeSlot(std::atomic<void*>* slot, void* value) {
  void* old = slot->load(std::memory_order_relaxed);
  while (!slot->compare_exchange_weak(old, value, std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
  return old;
}
