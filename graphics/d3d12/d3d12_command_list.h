// The wrappers of the command lists the back-end records. Each owns one DIRECT allocator and one
// graphics list, knows whether it is idle, recording or closed, and tracks per resource the state
// the list first needs it in and the state it is in now: a barrier is recorded only when the list
// itself changes a state after first use; the worker resolves the first-use states at submission.
// D3D12CommandContext is the wrapper draws and dispatches go into: it adds the current
// shader-visible descriptor heaps and the current upload page.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/int_hash_map.h"
#include "foundation/threads/mutex.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "graphics/d3d12/d3d12_draw_state.h"
#include "platform/d3d12/d3d12_api.h"

class D3D12BindingState;
class D3D12ContextDevice;
class D3D12DescriptorHeap;
struct D3D12UploadPage;

constexpr uint32_t kD3D12AllSubresources = 0xFFFFFFFFu;
constexpr MemoryTag kMemoryTagD3D12ResourceStates = 65;

// The published 64-bit finaliser of MurmurHash3.
constexpr uint64_t D3D12Fmix64(uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

struct D3D12ResourceKeyHash {
  uint32_t operator()(uint64_t key) const { return static_cast<uint32_t>(D3D12Fmix64(key)); }
};

// A list's view of one resource: the state it first needs, the state it is in now.
struct D3D12ResourceStates {
  uint16_t firstUse;
  uint16_t current;
};

// Resource pointer → states, on the engine's map rules: empty key 0, deleted key all ones,
// 16-byte buckets under tag 65.
class D3D12ResourceStateMap {
 public:
  using Map = IntHashMap<uint64_t, D3D12ResourceStates, D3D12ResourceKeyHash>;
  static constexpr uint64_t kEmptyKey = 0;
  static constexpr uint64_t kDeletedKey = ~0ull;

  D3D12ResourceStateMap();
  static uint64_t KeyOf(const ID3D12Resource* resource) { return reinterpret_cast<uintptr_t>(resource); }
  D3D12ResourceStates* Find(const ID3D12Resource* resource) {
    Map::Iterator found = map_.Find(KeyOf(resource));
    return found == map_.end() ? nullptr : &found->value;
  }
  // False when the map could not grow (reported by the map).
  bool Insert(const ID3D12Resource* resource, D3D12ResourceStates states) {
    return map_.Insert(KeyOf(resource), states).first != map_.end();
  }
  void Erase(const ID3D12Resource* resource) { map_.Erase(KeyOf(resource)); }
  // Back to the minimum bucket count.
  void Clear() { map_.Clear(); }
  uint32_t GetSize() const { return map_.GetSize(); }
  const Map& GetMap() const { return map_; }

 private:
  Map map_;
};
static_assert(sizeof(D3D12ResourceStateMap::Map::Bucket) == 16);

// One transition barrier for subresource (all: kD3D12AllSubresources), recorded at once.
void RecordTransitionBarrier(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, uint32_t before,
                             uint32_t after, uint32_t subresource);
// The same barrier appended to the caller's array (capacity 1 at first, then doubling); false when
// it could not grow.
bool AppendTransitionBarrier(DynamicArray<D3D12_RESOURCE_BARRIER>* barriers, ID3D12Resource* resource,
                             uint32_t before, uint32_t after, uint32_t subresource);

// Moves every in-flight entry {fenceValue, list} whose value is at or below completed to the free
// lists, oldest first, and keeps the rest in submission order. An entry whose free slot could not be
// had stays in flight.
template <typename Entry, typename List>
void RecycleCompletedCommandLists(DynamicArray<Entry>* inFlight, DynamicArray<List>* freeLists, uint64_t completed) {
  size_t kept = 0;
  for (size_t i = 0; i < inFlight->size; ++i) {
    const Entry entry = inFlight->data[i];
    if (entry.fenceValue <= completed && freeLists->PushBack(entry.list) != nullptr) continue;
    inFlight->data[kept++] = entry;
  }
  inFlight->size = kept;
}

class D3D12CommandList {
 public:
  enum : int32_t { kIdle = 0, kRecording = 1, kClosed = 2 };

  D3D12CommandList() = default;
  virtual ~D3D12CommandList();
  D3D12CommandList(const D3D12CommandList&) = delete;
  D3D12CommandList& operator=(const D3D12CommandList&) = delete;
  // What ResetIfClosed clears beyond the list and its states.
  virtual void ResetCachedState() { uploadPage = nullptr; }

  // Makes the allocator and the open list on the device. A failure is reported and leaves a wrapper
  // that records nothing (GetList answers null) and that must never be executed.
  bool Construct();
  bool IsUsable() const { return list_ != nullptr; }
  // The list for recording (it is now recording); null when it could not be made.
  ID3D12GraphicsCommandList* GetList();
  // Closes the list; the list to execute, or null when there is none.
  ID3D12GraphicsCommandList* Close();
  // Only for a closed wrapper whose GPU work has completed: back to idle with no tracked states.
  void ResetIfClosed();
  int32_t GetRecordingState() const { return recordingState_; }
  // A reset handed to another thread: the owner marks a closed list whose GPU work is done, and
  // whichever thread gets to it first performs the reset; the other finds nothing left to do.
  void MarkResetPending() { resetPending_.store(true, std::memory_order_release); }
  // The handed-over reset, if it is still pending (waits while another thread performs it).
  void ResetIfPending();
  // Before a thread that took the list records into it: the pending reset, or that of a closed list.
  void PrepareForRecording();
  bool IsResetPending() const { return resetPending_.load(std::memory_order_acquire); }

  // The tracked transition: the first use of a resource records nothing; a change after it records
  // one barrier for all subresources (the batched form appends it to barriers instead).
  void TransitionResource(ID3D12Resource* resource, uint32_t state);
  void TransitionResourceBatched(ID3D12Resource* resource, uint32_t state,
                                 DynamicArray<D3D12_RESOURCE_BARRIER>* barriers);
  // An untracked barrier the caller undoes itself; false, and nothing recorded, when the states are
  // equal or there is no list.
  bool TransitionSubresource(ID3D12Resource* resource, uint32_t before, uint32_t after, uint32_t subresource);

  // Linear upload memory from the wrapper's current page (a fresh one from the device's pool when
  // it is full); above one page, the device's transient buffer. A null CPU address when none could
  // be had: the caller skips its copy or draw.
  D3D12UploadAllocation AllocateUpload(uint32_t size, uint32_t alignment);

  D3D12ResourceStateMap& GetResourceStates() { return states_; }
  ID3D12CommandAllocator* GetAllocator() const { return allocator_; }

  D3D12UploadPage* uploadPage = nullptr;

 private:
  template <typename Record>
  void Transition(ID3D12Resource* resource, uint32_t state, Record record);

  ID3D12CommandAllocator* allocator_ = nullptr;
  ID3D12GraphicsCommandList* list_ = nullptr;
  int32_t recordingState_ = kIdle;
  D3D12ResourceStateMap states_;
  // Written under resetMutex_; once it reads false again, only the list's owner touches the list.
  std::atomic<bool> resetPending_{false};
  Mutex resetMutex_;
};

class D3D12CommandContext : public D3D12CommandList {
 public:
  void ResetCachedState() override;

  // The current shader-visible heap when it has n descriptors left, else a fresh one from the
  // device's pool (retired with the frame); null when none could be had.
  D3D12DescriptorHeap* GetCbvSrvUavHeap(uint32_t count);
  D3D12DescriptorHeap* GetSamplerHeap(uint32_t count);
  // Fetches heaps with room for the counts and records SetDescriptorHeaps when they differ from the
  // ones bound last. False when a heap could not be had (the draw is skipped).
  bool BindDescriptorHeaps(uint32_t cbvSrvUavCount, uint32_t samplerCount);

  // Records where the desired state differs from the applied copy (device: whose view heaps the
  // targets' views go into); true when anything was recorded. Without a binding state only targets,
  // scissor, viewport and stencil reference are applied.
  bool ApplyGraphicsState(D3D12ContextDevice* device, const D3D12DrawState& desired, const D3D12BindingState* binding);
  // The targets of the desired state, then the clear of flags bit 0 colour, bit 1 depth, bit 2
  // stencil over the viewport; depth is the value written (the reversed depth already applied).
  bool ApplyTargetsAndClear(D3D12ContextDevice* device, const D3D12DrawState& desired, uint32_t flags,
                            const float* color, float depth, int32_t stencil);

  // The compute root signature, pipeline state and tables where they differ from the applied copy;
  // true when anything was recorded.
  bool ApplyComputeState(D3D12ContextDevice* device, const D3D12ComputeState& desired,
                         const D3D12BindingState& binding);
  bool IsComputePipelineReady() const {
    return appliedCompute.rootSignature != nullptr && appliedCompute.pipelineState != nullptr;
  }
  // Whether the applied state has a root signature and a pipeline state to draw with.
  bool IsPipelineReady() const { return applied.rootSignature != nullptr && applied.pipelineState != nullptr; }

  D3D12DrawState applied{};
  D3D12ComputeState appliedCompute{};

  D3D12DescriptorHeap* cbvSrvUavHeap = nullptr;
  D3D12DescriptorHeap* samplerHeap = nullptr;
  D3D12DescriptorHeap* boundCbvSrvUavHeap = nullptr;
  D3D12DescriptorHeap* boundSamplerHeap = nullptr;

 private:
  // Root signature, pipeline state, descriptor heaps and tables, with the barriers of one apply in
  // one ResourceBarrier.
  bool ApplyPipelineAndTables(D3D12ContextDevice* device, const D3D12DrawState& desired,
                              const D3D12BindingState& binding);
  // Heaps, the SRV/CBV, sampler and UAV tables of kind 0 (graphics) or 1 (compute); false when no
  // heap could be had.
  bool BindTables(D3D12ContextDevice* device, int32_t kind, const D3D12RootSignatureRecord& record,
                  const D3D12BindingState& binding);
};
