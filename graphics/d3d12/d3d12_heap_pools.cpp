/*
 * Places textures in shared heaps, either in fixed 64 KiB slots or in ranges of one large heap. A
 * slot handle from AllocateSlot gives both the heap and the offset for a placed resource, and the
 * small-texture pool remembers it by key until the texture is taken or released. The large heap
 * keeps its free and used ranges in two maps that together cover it. Freeing a slot or range makes
 * it available at once, so callers must wait until the GPU is done with the texture. Nothing here
 * takes a lock.
 */
#include "graphics/d3d12/d3d12_heap_pools.h"

#include <iterator>

#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/device/graphics_capabilities.h"

// Sixteen slots give 16 x 65536 = 1048576 bytes. A CUSTOM heap has to name its page property and
// memory pool itself, and L1 exists only on adapters with separate video memory.
D3D12_HEAP_DESC D3D12PoolHeapDesc(int32_t slots, bool unifiedMemory) {
  D3D12_HEAP_DESC desc{};
  desc.SizeInBytes = static_cast<UINT64>(slots) * kD3D12HeapSlotBytes;
  desc.Properties.Type = D3D12_HEAP_TYPE_CUSTOM;
  desc.Properties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE;
  desc.Properties.MemoryPoolPreference = unifiedMemory ? D3D12_MEMORY_POOL_L0 : D3D12_MEMORY_POOL_L1;
  desc.Alignment = kD3D12HeapSlotBytes;
  desc.Flags = kD3D12TextureHeapFlags;
  return desc;
}

// The caller's reference passes to this function, so the caller must not use or release the object
// afterwards.
void DeferredReleaseOnDevice(IUnknown* object) {
  if (object == nullptr) return;
  if (D3D12RenderDevice* main = GetD3D12RenderDevice()) {
    main->ReleaseWhenRetired(object);
  } else {
    object->Release();
  }
}

void D3D12HeapPool::Fill(D3D12HeapPoolEntry* entry, ID3D12Heap* heap) const {
  // An earlier heap would be overwritten unreleased, so the entry must hold none. freeCount equals
  // the size of freeSlots from here on.
  entry->heap = heap;
  entry->freeSlots.clear();
  // Slot 0 on top: handed out first.
  for (int32_t slot = slotsPerHeap_ - 1; slot >= 0; --slot) entry->freeSlots.push_back(slot);
  entry->freeCount = slotsPerHeap_;
}

int32_t D3D12HeapPool::AllocateSlot() {
  for (size_t index = 0; index < entries_.size(); ++index) {
    D3D12HeapPoolEntry& entry = entries_[index];
    // Entries are tried in index order, so low entries fill first and later heaps have a chance to
    // become empty.
    if (entry.heap == nullptr || entry.freeCount == 0) continue;
    const int32_t slot = entry.freeSlots.back();
    entry.freeSlots.pop_back();
    --entry.freeCount;
    // Slot 3 of entry 2 gives (3 << 16) | 2 = 196610.
    return (slot << 16) | static_cast<int32_t>(index);
  }
  ID3D12Device* device = GetD3D12Device();
  // The entry index has to fit the low 16 bits of a handle, which limits the number of entries.
  if (device == nullptr || entries_.size() >= 0xFFFF) return kD3D12NoSlot;
  const D3D12_HEAP_DESC desc = D3D12PoolHeapDesc(slotsPerHeap_, GetGraphicsCapabilities()->backend.direct3D12.uma != 0);
  ID3D12Heap* heap = nullptr;
  if (!D3D12Succeeded(device->CreateHeap(&desc, IID_ID3D12Heap, reinterpret_cast<void**>(&heap))) || heap == nullptr) {
    return kD3D12NoSlot;
  }
  // An entry whose heap was retired is filled again before the vector grows. Entries are not
  // erased one by one, because live handles hold their indices.
  size_t index = 0;
  while (index < entries_.size() && entries_[index].heap != nullptr) ++index;
  if (index == entries_.size()) entries_.push_back(D3D12HeapPoolEntry{nullptr, {}, 0});
  D3D12HeapPoolEntry& entry = entries_[index];
  Fill(&entry, heap);
  const int32_t slot = entry.freeSlots.back();
  entry.freeSlots.pop_back();
  --entry.freeCount;
  return (slot << 16) | static_cast<int32_t>(index);
}

void D3D12HeapPool::FreeSlot(int32_t handle) {
  // This also covers kD3D12NoSlot, so a failed allocation's handle can be passed in.
  if (handle < 0) return;
  const auto index = static_cast<size_t>(D3D12SlotEntryOf(handle));
  const int32_t slot = D3D12SlotOf(handle);
  if (index >= entries_.size() || slot >= slotsPerHeap_) return;
  D3D12HeapPoolEntry& entry = entries_[index];
  // An entry with all slots free takes none back, so freeCount cannot exceed slotsPerHeap_.
  if (entry.heap == nullptr || entry.freeCount >= slotsPerHeap_) return;
  entry.freeSlots.push_back(slot);
  ++entry.freeCount;
}

ID3D12Heap* D3D12HeapPool::GetHeap(int32_t handle) const {
  if (handle < 0) return nullptr;
  const auto index = static_cast<size_t>(D3D12SlotEntryOf(handle));
  return index < entries_.size() ? entries_[index].heap : nullptr;
}

void D3D12HeapPool::RetireEmptyHeaps() {
  for (D3D12HeapPoolEntry& entry : entries_) {
    if (entry.heap == nullptr || entry.freeCount != slotsPerHeap_) continue;
    // The release is deferred because the GPU may still be using textures that were placed in this
    // heap.
    DeferredReleaseOnDevice(entry.heap);
    entry.heap = nullptr;
    entry.freeSlots.clear();
    entry.freeCount = 0;
  }
}

void D3D12HeapPool::ReleaseHeaps() {
  for (D3D12HeapPoolEntry& entry : entries_) {
    // Released at once, so the GPU must have finished with everything placed in these heaps.
    if (entry.heap != nullptr) entry.heap->Release();
  }
  entries_.clear();
}

HRESULT D3D12SmallTextureHeapPool::CreatePlacedTexture(ID3D12Resource** out, const void* key,
                                                       const D3D12_RESOURCE_DESC& description) {
  *out = nullptr;
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return E_FAIL;
  const int32_t handle = pool_.AllocateSlot();
  if (handle < 0) return E_FAIL;
  // Slot 3 starts at byte 3 x 65536 = 196608 of its heap. The texture starts in COPY_DEST, ready
  // to be filled without a barrier.
  const HRESULT result = device->CreatePlacedResource(
      pool_.GetHeap(handle), static_cast<UINT64>(D3D12SlotOf(handle)) * kD3D12HeapSlotBytes, &description,
      D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(out));
  if (!D3D12Succeeded(result) || *out == nullptr) {
    pool_.FreeSlot(handle);
    *out = nullptr;
    // A success code without a resource becomes E_FAIL, so callers can rely on success meaning a
    // texture.
    return D3D12Succeeded(result) ? E_FAIL : result;
  }
  // Without a key the texture is remembered by its own pointer. A key in use must be released or
  // taken before it is used again, as the assignment replaces its handle.
  slots_[key != nullptr ? key : *out] = handle;
  return S_OK;
}

void D3D12SmallTextureHeapPool::ReleasePlacedTexture(const void* key) {
  const auto found = slots_.find(key);
  if (found == slots_.end()) return;
  // The slot can be handed out again immediately; TakePlacedTexture is the way to postpone that.
  pool_.FreeSlot(found->second);
  slots_.erase(found);
}

int32_t D3D12SmallTextureHeapPool::TakePlacedTexture(const void* key) {
  const auto found = slots_.find(key);
  if (found == slots_.end()) return kD3D12NoSlot;
  const int32_t handle = found->second;
  slots_.erase(found);
  return handle;
}

int32_t D3D12SmallTextureHeapPool::FindSlot(const void* key) const {
  const auto found = slots_.find(key);
  return found != slots_.end() ? found->second : kD3D12NoSlot;
}

void D3D12SmallTextureHeapPool::Destroy() {
  slots_.clear();
  pool_.ReleaseHeaps();
}

bool D3D12LargeTextureHeap::CanTake(uint64_t size) const {
  if (refused_ || size == 0 || size > kD3D12LargeTextureHeapBytes) return false;
  // The heap is not made yet, and once made it is one free range, so any size up to the limit
  // fits.
  if (heap_ == nullptr) return true;
  // Sizes are rounded up to whole slots: 100000 bytes become 131072, which is two.
  const uint64_t rounded = (size + kD3D12HeapSlotBytes - 1) / kD3D12HeapSlotBytes * kD3D12HeapSlotBytes;
  for (const auto& [offset, bytes] : free_) {
    if (bytes >= rounded) return true;
  }
  return false;
}

HRESULT D3D12LargeTextureHeap::CreatePlacedTexture(ID3D12Resource** out, const D3D12_RESOURCE_DESC& description,
                                                   uint64_t size) {
  *out = nullptr;
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr || !CanTake(size)) return E_FAIL;
  if (heap_ == nullptr) {
    // The slot count is only a placeholder, since the size is replaced on the next line; the other
    // properties are those of the pool heaps.
    D3D12_HEAP_DESC desc = D3D12PoolHeapDesc(1, GetGraphicsCapabilities()->backend.direct3D12.uma != 0);
    desc.SizeInBytes = kD3D12LargeTextureHeapBytes;
    const HRESULT made = device->CreateHeap(&desc, IID_ID3D12Heap, reinterpret_cast<void**>(&heap_));
    if (!D3D12Succeeded(made) || heap_ == nullptr) {
      // Not asked for again: every later texture goes elsewhere at once.
      heap_ = nullptr;
      refused_ = true;
      return D3D12Succeeded(made) ? E_FAIL : made;
    }
    free_[0] = kD3D12LargeTextureHeapBytes;
  }
  const uint64_t rounded = (size + kD3D12HeapSlotBytes - 1) / kD3D12HeapSlotBytes * kD3D12HeapSlotBytes;
  // The map is ordered by offset, so the lowest range that is large enough is taken.
  auto range = free_.begin();
  while (range != free_.end() && range->second < rounded) ++range;
  if (range == free_.end()) return E_FAIL;
  const uint64_t offset = range->first;
  // In a fresh heap a texture of 131072 bytes takes offset 0 and leaves 33423360 bytes free from
  // offset 131072.
  const uint64_t left = range->second - rounded;
  free_.erase(range);
  if (left > 0) free_[offset + rounded] = left;
  // Entered before the creation so that FreeRange can undo it on failure.
  used_[offset] = rounded;
  const HRESULT result =
      device->CreatePlacedResource(heap_, offset, &description, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                   IID_ID3D12Resource, reinterpret_cast<void**>(out));
  if (!D3D12Succeeded(result) || *out == nullptr) {
    *out = nullptr;
    FreeRange(static_cast<int64_t>(offset));
    return D3D12Succeeded(result) ? E_FAIL : result;
  }
  placed_[*out] = offset;
  return S_OK;
}

int64_t D3D12LargeTextureHeap::TakePlacedTexture(const void* resource) {
  const auto found = placed_.find(resource);
  if (found == placed_.end()) return -1;
  const auto offset = static_cast<int64_t>(found->second);
  // The range stays in used_, so it is not handed out again until FreeRange is called with the
  // offset.
  placed_.erase(found);
  return offset;
}

void D3D12LargeTextureHeap::FreeRange(int64_t offset) {
  if (offset < 0) return;
  const auto used = used_.find(static_cast<uint64_t>(offset));
  if (used == used_.end()) return;
  uint64_t start = used->first;
  uint64_t bytes = used->second;
  used_.erase(used);
  // Finds the first free range behind this one. With 0 to 65536 and 131072 to 196608 free, freeing
  // the 65536 bytes between them leaves a single range of 196608.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + bytes) {
    bytes += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      bytes += previous->second;
      free_.erase(previous);
    }
  }
  free_[start] = bytes;
}

void D3D12LargeTextureHeap::Destroy() {
  if (heap_ != nullptr) heap_->Release();
  heap_ = nullptr;
  // Cleared so that the heap is tried again after a new start.
  refused_ = false;
  free_.clear();
  used_.clear();
  placed_.clear();
}
