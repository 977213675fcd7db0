// What the command lists, uploaders, dynamic geometry and descriptor heaps take from the render
// device: the recycling pools, the current frame's retire lists, the transient upload buffer,
// deferred release, the frame and copy fences, the copy uploader, the queue wait, the current
// context, the draw operation, the compute buffers and whether the device is multithreaded. The device fills one record
// and installs it; tests install their own. A null entry answers "absent".
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "foundation/threads/lock_free_stack.h"
#include "platform/d3d12/d3d12_api.h"

class D3D12CommandContext;
class D3D12CopyUploader;
class D3D12Fence;
class Mutex;
struct D3D12DynamicDraw;
struct D3D12DynamicGeometryStats;

// Where a linear upload landed: its CPU address (null when no memory could be had), the buffer and
// the byte offset in it.
struct D3D12UploadAllocation {
  uint8_t* cpuAddress;
  ID3D12Resource* resource;
  uint64_t offset;
};

// A link of the pools and retire lists: the stacks hold these, each carrying one object.
struct D3D12PoolNode {
  D3D12PoolNode* next;
  void* payload;
};

constexpr MemoryTag kMemoryTagD3D12Objects = 23;

// Free objects of one kind (pages or heaps) and the spare nodes that carried them.
struct D3D12RecyclePool {
  LockFreeStack items;
  LockFreeStack nodes;
};

// Objects a frame used, returned to their pool once its fence has passed.
struct D3D12RetireList {
  LockFreeStack entries;
  LockFreeStack nodes;
  MemoryTag tag = kMemoryTagD3D12Objects;
};

struct D3D12RetireLists {
  D3D12RetireList uploadPages;
  D3D12RetireList cbvSrvUavHeaps;
  D3D12RetireList samplerHeaps;
};

// The pool's top object (its node goes to the pool's spare nodes); null when it is empty.
void* PopD3D12Pooled(D3D12RecyclePool* pool);
// False (reported) when no node could be had.
bool PushD3D12Pooled(D3D12RecyclePool* pool, void* payload);
bool PushD3D12Retired(D3D12RetireList* list, void* payload);
// Every object of the list back into the pool (each shown to visit first, when given); the count
// moved.
int32_t ReturnD3D12Retired(D3D12RetireList* list, D3D12RecyclePool* pool, void (*visit)(void* payload) = nullptr);
// Frees every node of the pool (objects first handed to destroy, when given) or of the list.
void ClearD3D12Pool(D3D12RecyclePool* pool, void (*destroy)(void* payload));
void ClearD3D12RetireList(D3D12RetireList* list, void (*destroy)(void* payload));

// What a registered compute buffer offers a binding: its resource and its two views (a handle of 0:
// the buffer has no such view).
struct D3D12ComputeBufferViews {
  ID3D12Resource* resource;
  D3D12_CPU_DESCRIPTOR_HANDLE shaderView;
  D3D12_CPU_DESCRIPTOR_HANDLE unorderedView;
};

struct D3D12DeviceServices {
  void* owner = nullptr;  // handed back to every operation
  D3D12RecyclePool* cbvSrvUavHeapPool = nullptr;
  D3D12RecyclePool* samplerHeapPool = nullptr;
  D3D12RecyclePool* uploadPagePool = nullptr;
  D3D12RetireLists* retireLists = nullptr;  // the current frame's
  // A committed UPLOAD buffer of its own for a request above a page, released after the frame.
  D3D12UploadAllocation (*createTransientUploadBuffer)(void* owner, uint64_t size) = nullptr;
  // Releases the object once the frames that may use it have completed (null: at once).
  void (*deferRelease)(void* owner, IUnknown* object) = nullptr;
  D3D12Fence* frameFence = nullptr;
  D3D12Fence* copyFence = nullptr;
  D3D12CopyUploader* copyUploader = nullptr;
  // The next direct-queue submission waits for the copy fence to reach the value.
  void (*setQueueWait)(void* owner, uint64_t copyFenceValue) = nullptr;
  D3D12CommandContext* (*currentContext)(void* owner) = nullptr;
  void (*draw)(void* owner, const D3D12DynamicDraw& draw) = nullptr;
  bool (*isMultithreaded)(void* owner) = nullptr;
  // The views of the compute buffer with the id; false when no buffer has it.
  bool (*findComputeBuffer)(void* owner, int32_t id, D3D12ComputeBufferViews* out) = nullptr;
  Mutex* uploadMutex = nullptr;  // held by the dynamic geometry's uploads when multithreaded
  // The dynamic-geometry counters of the device's statistics; null while it collects none.
  D3D12DynamicGeometryStats* dynamicGeometryStats = nullptr;
};

// The installed record (copied); null uninstalls.
void SetD3D12DeviceServices(const D3D12DeviceServices* services);
// A frame's end changes only the retire lists: the queue's thread reads the frame fence meanwhile.
void SetD3D12DeviceRetireLists(D3D12RetireLists* lists);
// Never null: an empty record when none is installed.
const D3D12DeviceServices& GetD3D12DeviceServices();
bool IsD3D12DeviceMultithreaded();
