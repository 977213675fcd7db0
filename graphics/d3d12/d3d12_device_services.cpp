/*
 * Recycles objects through lock-free stacks and holds the installed device record. An object
 * travels on a node: it waits in a retire list, ReturnD3D12Retired shifts it to a pool, and
 * PopD3D12Pooled hands it out again. Emptied nodes go to a spare stack for reuse. The record is a
 * plain global without a lock.
 */
#include "graphics/d3d12/d3d12_device_services.h"

#include "foundation/reporting/report.h"

namespace {

D3D12DeviceServices gServices;

D3D12PoolNode* TakeNode(LockFreeStack* spare, MemoryTag tag) {
  auto* node = static_cast<D3D12PoolNode*>(spare->Pop());
  if (node != nullptr) return node;
  node = static_cast<D3D12PoolNode*>(ENGINE_ALLOCATE(sizeof(D3D12PoolNode), tag));
  if (node == nullptr) ENGINE_ERROR("Direct3D 12: no memory for a recycling node");
  return node;
}

void FreeNodes(LockFreeStack* stack, MemoryTag tag, void (*destroy)(void* payload)) {
  auto* node = static_cast<D3D12PoolNode*>(stack->PopAll());
  while (node != nullptr) {
    // The link is read before the node is freed, as it lives inside the node.
    D3D12PoolNode* next = static_cast<D3D12PoolNode*>(LockFreeStack::GetNext(node));
    if (destroy != nullptr && node->payload != nullptr) destroy(node->payload);
    ENGINE_FREE(node, tag);
    node = next;
  }
}

}  // namespace

void* PopD3D12Pooled(D3D12RecyclePool* pool) {
  if (pool == nullptr) return nullptr;
  auto* node = static_cast<D3D12PoolNode*>(pool->items.Pop());
  if (node == nullptr) return nullptr;
  // The payload is read out before the node is pushed: once on the spare stack, another thread may
  // take the node and overwrite it.
  void* payload = node->payload;
  node->payload = nullptr;
  pool->nodes.Push(node);
  return payload;
}

bool PushD3D12Pooled(D3D12RecyclePool* pool, void* payload) {
  D3D12PoolNode* node = TakeNode(&pool->nodes, kMemoryTagD3D12Objects);
  if (node == nullptr) return false;
  node->payload = payload;
  pool->items.Push(node);
  return true;
}

bool PushD3D12Retired(D3D12RetireList* list, void* payload) {
  D3D12PoolNode* node = TakeNode(&list->nodes, list->tag);
  if (node == nullptr) return false;
  node->payload = payload;
  list->entries.Push(node);
  return true;
}

int32_t ReturnD3D12Retired(D3D12RetireList* list, D3D12RecyclePool* pool, void (*visit)(void* payload)) {
  int32_t moved = 0;
  while (auto* node = static_cast<D3D12PoolNode*>(list->entries.Pop())) {
    void* payload = node->payload;
    // The visit comes before the object enters the pool, where another thread could already
    // acquire it.
    if (visit != nullptr) visit(payload);
    node->payload = nullptr;
    // The node stays with its own list, because it was allocated under the list's tag and has to
    // be freed under the same one.
    list->nodes.Push(node);
    if (PushD3D12Pooled(pool, payload)) ++moved;
  }
  return moved;
}

void ClearD3D12Pool(D3D12RecyclePool* pool, void (*destroy)(void* payload)) {
  FreeNodes(&pool->items, kMemoryTagD3D12Objects, destroy);
  // Spare nodes carry no object, so they need no destroy callback.
  FreeNodes(&pool->nodes, kMemoryTagD3D12Objects, nullptr);
}

void ClearD3D12RetireList(D3D12RetireList* list, void (*destroy)(void* payload)) {
  FreeNodes(&list->entries, list->tag, destroy);
  FreeNodes(&list->nodes, list->tag, nullptr);
}

void SetD3D12DeviceServices(const D3D12DeviceServices* services) {
  gServices = services != nullptr ? *services : D3D12DeviceServices{};
}

void SetD3D12DeviceRetireLists(D3D12RetireLists* lists) { gServices.retireLists = lists; }

const D3D12DeviceServices& GetD3D12DeviceServices() { return gServices; }

bool IsD3D12DeviceMultithreaded() {
  return gServices.isMultithreaded != nullptr && gServices.isMultithreaded(gServices.owner);
}
