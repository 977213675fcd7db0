#include "network/transport/transport_queues.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_settings.h"

namespace {

SpscQueueNode* AllocateQueueNode() {
  void* memory = AllocateTagged(sizeof(SpscQueueNode), 16, kMemoryTagTransport, kAllocateNoFailureReport, __FILE__,
                                __LINE__);
  if (memory == nullptr) return nullptr;
  SpscQueueNode* node = new (memory) SpscQueueNode;
  node->next.store(nullptr, std::memory_order_relaxed);
  node->item = nullptr;
  return node;
}

}  // namespace

SpscQueue::SpscQueue(uint32_t nodeCount) {
  // nodeCount reusable nodes plus the consumer's dummy.
  const uint32_t total = nodeCount + 1;
  void* memory = AllocateTagged(sizeof(SpscQueueNode) * total, 64, kMemoryTagTransport, kAllocateNoFailureReport,
                                __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for a transport queue of %u nodes", nodeCount);
    return;
  }
  nodeBlock = static_cast<SpscQueueNode*>(memory);
  nodeBlockCount = total;
  for (uint32_t i = 0; i < total; ++i) {
    SpscQueueNode* node = new (&nodeBlock[i]) SpscQueueNode;
    node->next.store(i + 1 < total ? &nodeBlock[i + 1] : nullptr, std::memory_order_relaxed);
    node->item = nullptr;
  }
  nodesAllocated = total;
  first = &nodeBlock[0];
  consumedCopy = &nodeBlock[total - 1];
  last = consumedCopy;
  consumed.store(consumedCopy, std::memory_order_release);
}

SpscQueue::~SpscQueue() {
  SpscQueueNode* node = first;
  while (node != nullptr) {
    SpscQueueNode* next = node->next.load(std::memory_order_relaxed);
    if (node < nodeBlock || node >= nodeBlock + nodeBlockCount) FreeTagged(node, kMemoryTagTransport);
    node = next;
  }
  if (nodeBlock != nullptr) FreeTagged(nodeBlock, kMemoryTagTransport);
}

SpscQueueNode* SpscQueue::AllocateNode() {
  if (last == nullptr) return nullptr;
  SpscQueueNode* node = AllocateQueueNode();
  if (node != nullptr) ++nodesAllocated;
  return node;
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
