// The lock-free pieces the transport's caller thread and worker thread share: a single-producer
// single-consumer queue that keeps and reuses its nodes, reference-counted packet buffers, and pools
// of fixed-size blocks whose blocks released on the other thread come back through a recycle queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/pool_allocator.h"

struct SpscQueueNode {
  std::atomic<SpscQueueNode*> next;
  void* item;
};

// One producer thread and one consumer thread. Nodes the consumer has passed are reused by the
// producer; a new node is allocated only when none is free. Neither side takes a lock or makes a
// system call unless a node must be allocated.
class SpscQueue {
 public:
  // nodeCount nodes are ready for reuse; a failed allocation is reported and leaves fewer.
  explicit SpscQueue(uint32_t nodeCount);
  ~SpscQueue();
  SpscQueue(const SpscQueue&) = delete;
  SpscQueue& operator=(const SpscQueue&) = delete;

  // Producer. False when a node was needed and could not be allocated.
  bool Push(void* item) {
    SpscQueueNode* node = TakeNode();
    if (node == nullptr) return false;
    node->item = item;
    node->next.store(nullptr, std::memory_order_relaxed);
    pushedCount.store(pushedCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // The release publishes the item with the link.
    last->next.store(node, std::memory_order_release);
    last = node;
    return true;
  }
  // Consumer. Null when empty.
  void* Pop() {
    SpscQueueNode* current = consumed.load(std::memory_order_relaxed);
    if (current == nullptr) return nullptr;
    SpscQueueNode* next = current->next.load(std::memory_order_acquire);
    if (next == nullptr) return nullptr;
    void* item = next->item;
    // The release hands current back to the producer only after the item was read.
    consumed.store(next, std::memory_order_release);
    poppedCount.store(poppedCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return item;
  }
  // Producer: true when items more would leave at most limit queued. The consumer's running total
  // is read only when the producer's own copy of it says there is no room, so a producer that
  // checks its bound before each push does not pull the consumer's cache line across every time.
  bool HasRoomFor(uint32_t items, uint32_t limit) {
    const uint32_t pushed = pushedCount.load(std::memory_order_relaxed);
    if (static_cast<uint64_t>(pushed - poppedCopy) + items <= limit) return true;
    poppedCopy = poppedCount.load(std::memory_order_acquire);
    return static_cast<uint64_t>(pushed - poppedCopy) + items <= limit;
  }
  // Items queued; exact when read by either side, a recent value from any other thread.
  uint32_t Count() const {
    return pushedCount.load(std::memory_order_acquire) - poppedCount.load(std::memory_order_acquire);
  }
  uint32_t NodesAllocated() const { return nodesAllocated; }

 private:
  SpscQueueNode* TakeNode() {
    if (first == consumedCopy) {
      // The acquire pairs with the consumer's release of consumed: every node before it is done with.
      consumedCopy = consumed.load(std::memory_order_acquire);
    }
    if (first != consumedCopy) {
      SpscQueueNode* node = first;
      first = node->next.load(std::memory_order_relaxed);
      return node;
    }
    return AllocateNode();
  }
  // Null when the queue could not be made or memory is out.
  SpscQueueNode* AllocateNode();

  // Producer side.
  SpscQueueNode* first = nullptr;         // oldest node it may reuse
  SpscQueueNode* consumedCopy = nullptr;  // its cached copy of consumed
  SpscQueueNode* last = nullptr;          // the newest node
  uint32_t poppedCopy = 0;                // its cached copy of poppedCount, never ahead of it
  // The first nodes come as one block, so that neighbouring items share cache lines.
  SpscQueueNode* nodeBlock = nullptr;
  uint32_t nodeBlockCount = 0;
  uint32_t nodesAllocated = 0;
  // The item count as two running totals, each written by one side only, so that neither side
  // needs a locked instruction.
  std::atomic<uint32_t> pushedCount{0};
  // Consumer side, on its own cache line so the producer's writes do not evict it.
  alignas(64) std::atomic<SpscQueueNode*> consumed{nullptr};  // the dummy; its successor is the next item
  // The member's alignment rounds the record up to whole lines, so nothing else shares this one.
  std::atomic<uint32_t> poppedCount{0};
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
