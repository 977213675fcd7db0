// Heaps of 64 KiB slots that textures are placed in: the small-texture pool (1 MiB heaps of 16
// slots, one texture per slot) and the tile pool (2 MiB heaps of 32 slots, one sparse tile per
// slot). A slot handle is (slot << 16) | entry index; -1 means none could be had. All heaps are
// CUSTOM heaps without CPU access in the GPU's own memory pool (L0 on unified-memory adapters,
// else L1), restricted to textures that are neither render targets nor depth.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/d3d12/d3d12_api.h"

constexpr uint64_t kD3D12HeapSlotBytes = 0x10000;
constexpr int32_t kD3D12SmallTextureSlots = 16;
constexpr int32_t kD3D12TileHeapSlots = 32;
constexpr int32_t kD3D12NoSlot = -1;
constexpr D3D12_HEAP_FLAGS kD3D12TextureHeapFlags = static_cast<D3D12_HEAP_FLAGS>(0x44);

inline int32_t D3D12SlotOf(int32_t handle) { return handle >> 16; }
inline int32_t D3D12SlotEntryOf(int32_t handle) { return handle & 0xFFFF; }

// The description of a pool heap of slots x 64 KiB, on the adapter's own memory pool.
D3D12_HEAP_DESC D3D12PoolHeapDesc(int32_t slots, bool unifiedMemory);

struct D3D12HeapPoolEntry {
  ID3D12Heap* heap;  // null while the entry holds none
  std::vector<int32_t> freeSlots;  // the top is handed out next
  int32_t freeCount;
};

// Entries of heaps of slotsPerHeap slots each.
class D3D12HeapPool {
 public:
  explicit D3D12HeapPool(int32_t slotsPerHeap) : slotsPerHeap_(slotsPerHeap) {}
  // A free slot, in a new heap when every heap is full; -1 when the heap cannot be made.
  int32_t AllocateSlot();
  // The slot goes back onto its entry's stack (nothing for a handle of no entry).
  void FreeSlot(int32_t handle);
  ID3D12Heap* GetHeap(int32_t handle) const;
  // Every entry whose slots are all free hands its heap to deferred release and keeps no heap.
  void RetireEmptyHeaps();
  // Every heap released at once (shutdown).
  void ReleaseHeaps();
  int32_t GetEntryCount() const { return static_cast<int32_t>(entries_.size()); }
  const D3D12HeapPoolEntry& GetEntry(int32_t index) const { return entries_[static_cast<size_t>(index)]; }

 private:
  void Fill(D3D12HeapPoolEntry* entry, ID3D12Heap* heap) const;

  int32_t slotsPerHeap_;
  std::vector<D3D12HeapPoolEntry> entries_;
};

class D3D12TileHeapPool : public D3D12HeapPool {
 public:
  D3D12TileHeapPool() : D3D12HeapPool(kD3D12TileHeapSlots) {}
};

class D3D12SmallTextureHeapPool {
 public:
  D3D12SmallTextureHeapPool() : pool_(kD3D12SmallTextureSlots) {}
  int32_t AllocateSlot() { return pool_.AllocateSlot(); }
  // A placed resource in COPY_DEST in a free slot, remembered under key; E_FAIL without a slot,
  // else the creation's result (the slot is given back on failure).
  HRESULT CreatePlacedTexture(ID3D12Resource** out, const void* key, const D3D12_RESOURCE_DESC& description);
  // The key's slot is free again (nothing for an unknown key).
  void ReleasePlacedTexture(const void* key);
  // The key is forgotten and its slot handle (-1 for an unknown key) handed to the caller, who frees
  // it once the GPU is done with the texture.
  int32_t TakePlacedTexture(const void* key);
  void FreeSlot(int32_t handle) { pool_.FreeSlot(handle); }
  // The handle the key's texture holds, -1 when none.
  int32_t FindSlot(const void* key) const;
  void ReleaseHeaps() { pool_.ReleaseHeaps(); }
  void Destroy();
  const D3D12HeapPool& GetPool() const { return pool_; }

 private:
  D3D12HeapPool pool_;
  std::map<const void*, int32_t> slots_;
};

// One heap of kD3D12LargeTextureHeapBytes, made on first use, in which textures larger than a slot
// take ranges of whole slots, first fit; a freed range joins its free neighbours.
constexpr uint64_t kD3D12LargeTextureHeapBytes = 32ull << 20;

class D3D12LargeTextureHeap {
 public:
  // Whether a free range holds size bytes (false once the heap could not be made).
  bool CanTake(uint64_t size) const;
  // A placed resource in COPY_DEST in the first range that holds size bytes; E_FAIL without one,
  // else the creation's result (the range is given back on failure).
  HRESULT CreatePlacedTexture(ID3D12Resource** out, const D3D12_RESOURCE_DESC& description, uint64_t size);
  // The resource is forgotten and the offset of its range (-1 when unknown) handed to the caller,
  // who frees it once the GPU is done with the texture.
  int64_t TakePlacedTexture(const void* resource);
  void FreeRange(int64_t offset);
  void Destroy();

 private:
  ID3D12Heap* heap_ = nullptr;
  bool refused_ = false;
  std::map<uint64_t, uint64_t> free_;  // offset -> bytes
  std::map<uint64_t, uint64_t> used_;
  std::map<const void*, uint64_t> placed_;  // resource -> offset
};

// Hands the object to the main device's deferred release (released at once without a device).
void DeferredReleaseOnDevice(IUnknown* object);
