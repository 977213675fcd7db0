/*
 * Constant-buffer bytes move in two steps: SetData, or a write context that is opened, written and
 * closed, puts them into a record's CPU shadow, and GetBufferInfo copies that shadow into the
 * uniform ring when the record is dirty or has no placement. FlushRing must then run before the
 * submission. EndFrame forgets the placements, so the next use of a record uploads again. Keyed
 * records sit in chunks behind a sorted key index, standalone ones on a linked list. A writer that
 * finds a shadow or key index with more than one reference works on a private copy.
 */
#include "graphics/vulkan/vulkan_constant_buffers.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_uniform_ring.h"

namespace {

// Header and bytes are two allocations, and if the second fails the first is freed, so the caller
// gets a whole shadow or null. A size of 0 gives a valid shadow whose data is null. The bytes
// start as zeros, which lets the first WriteValues compare against defined contents. The caller
// owns the one reference.
ConstantBufferShadow* NewShadow(uint32_t size) {
  void* memory = AllocateAligned(sizeof(ConstantBufferShadow), kMemoryTagDeviceObject, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  uint8_t* data = nullptr;
  if (size != 0) {
    data = static_cast<uint8_t*>(AllocateAligned(size, kMemoryTagDeviceArray, 16, __FILE__, __LINE__));
    if (data == nullptr) {
      FreeTagged(memory, kMemoryTagDeviceObject);
      return nullptr;
    }
    std::memset(data, 0, size);
  }
  return new (memory) ConstantBufferShadow{data, kMemoryTagDeviceArray, size, size, kMemoryTagDeviceObject, {1}};
}

// Drops one reference; fetch_sub returns the count before the decrement, so 1 means this caller
// held the last one and frees the memory.
void ReleaseShadow(ConstantBufferShadow* shadow) {
  if (shadow == nullptr || shadow->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (shadow->data != nullptr) FreeTagged(shadow->data, shadow->dataTag);
  // Read before the destructor runs, because the tag needed to free the header is stored inside
  // the header.
  const MemoryTag headerTag = shadow->headerTag;
  shadow->~ConstantBufferShadow();
  FreeTagged(shadow, headerTag);
}

ConstantBufferKeyIndex* NewKeyIndex() {
  void* memory = AllocateAligned(sizeof(ConstantBufferKeyIndex), kMemoryTagDeviceObject, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  ConstantBufferKeyIndex* index = new (memory) ConstantBufferKeyIndex{};
  index->entries.tag = kMemoryTagDeviceObject;
  index->references.store(1, std::memory_order_relaxed);
  return index;
}

// Frees the index with its last reference. Tables that share it each hold one, so a table may drop
// its own while others go on searching the same entries.
void ReleaseKeyIndex(ConstantBufferKeyIndex* index) {
  if (index == nullptr || index->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  index->entries.FreeStorage();
  index->~ConstantBufferKeyIndex();
  FreeTagged(index, kMemoryTagDeviceObject);
}

// Drops one reference; the last one goes to the release queue, stamped with this frame since the
// GPU may still read the placement it names.
void ReleaseStorage(VulkanConstantBufferStorage* storage) {
  if (storage == nullptr || storage->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  storage->MarkUsed();
  ReleaseResource(storage);
}

// Both counters shrink together, so their ratio survives roughly while neither can grow to
// overflow. With the limit at 10000, a useCount of 10001 and a bindCount of 400 become 2500 and
// 100.
void DecayCounters(VulkanConstantBuffer* record) {
  if (record->useCount > VulkanConstantBufferManager::kCounterLimit ||
      record->bindCount > VulkanConstantBufferManager::kCounterLimit) {
    record->useCount >>= 2;
    record->bindCount >>= 2;
  }
}

void DropHeldStorage(VulkanConstantBuffer* record) {
  if (record->heldStorage == nullptr) return;
  ReleaseStorage(record->heldStorage);
  record->heldStorage = nullptr;
}

// Compares four bytes at a time, then the rest singly: for a length of 10, words at 0 and 4, then
// bytes 8 and 9. The words go through memcpy because the caller's data and the offset into the
// shadow need not be aligned to 4.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t length) {
  uint32_t k = 0;
  for (; k + 4 <= length; k += 4) {
    uint32_t x;
    uint32_t y;
    std::memcpy(&x, a + k, 4);
    std::memcpy(&y, b + k, 4);
    if (x != y) return false;
  }
  for (; k < length; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

}  // namespace

VulkanConstantBufferManager::VulkanConstantBufferManager(VulkanBufferFactory* factory) {
  // The index is made even without a factory, so records can be created and written before Init
  // supplies a ring. If it cannot be had, Find and FindOrCreate return null.
  keyIndex_ = NewKeyIndex();
  if (keyIndex_ == nullptr) ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the constant-buffer index");
  if (factory != nullptr) Init(factory);
}

VulkanConstantBufferManager::~VulkanConstantBufferManager() { ReleaseAll(); }

// Shutdown goes first: it clears the buffer pointers in the storages before the ring that owns
// those buffers is destroyed. Records are released next, while the chunks holding them still
// exist, and then the chunks, their pointer table and this table's reference to the key index. The
// members end at null or 0, so the destructor may follow an explicit call.
void VulkanConstantBufferManager::ReleaseAll() {
  Shutdown();
  for (uint32_t i = 0; i < recordCount_; ++i) ReleaseRecord(*GetRecord(i));
  recordCount_ = 0;
  while (standalone_ != nullptr) {
    // The link is part of the record, so it is read before the record is freed.
    VulkanConstantBuffer* next = standalone_->nextStandalone;
    ReleaseRecord(*standalone_);
    FreeTagged(standalone_, kMemoryTagDeviceObject);
    standalone_ = next;
  }
  for (uint32_t chunk = 0; chunk < chunkCount_; ++chunk) FreeTagged(records_[chunk], kMemoryTagDeviceObject);
  chunkCount_ = 0;
  if (records_ != nullptr) FreeTagged(records_, kMemoryTagDeviceArray);
  records_ = nullptr;
  if (keyIndex_ != nullptr) ReleaseKeyIndex(keyIndex_);
  keyIndex_ = nullptr;
}

// When the ring cannot be allocated, ring_ stays null and Upload returns without placing anything.
// The factory is remembered either way, since CopyFrom passes it to the Init of a table that has
// no ring yet.
void VulkanConstantBufferManager::Init(VulkanBufferFactory* factory) {
  hasDeviceLocalMemory_ = GetGraphicsCapabilities()->backend.vulkan.hasDeviceLocalMemory;
  void* memory = AllocateAligned(sizeof(UniformBufferRing), kMemoryTagDeviceObject, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the constant-buffer ring");
  } else {
    ring_ = new (memory) UniformBufferRing(kRingCapacity, true, false, hasDeviceLocalMemory_ != 0, factory);
  }
  factory_ = factory;
}

// Makes the shadow and the storage before touching record, so a failure leaves record as it was
// and nothing allocated. A new record is not dirty, yet its storage has no host buffer, which by
// itself makes the first Upload place its zeroed bytes.
bool VulkanConstantBufferManager::InitRecord(VulkanConstantBuffer& record, uint32_t size) {
  ConstantBufferShadow* shadow = NewShadow(size);
  if (shadow == nullptr) return false;
  VulkanConstantBufferStorage* storage = NewVulkanResource<VulkanConstantBufferStorage>(size);
  if (storage == nullptr) {
    ReleaseShadow(shadow);
    return false;
  }
  record = VulkanConstantBuffer{};
  record.shadow = shadow;
  record.storage = storage;
  return true;
}

void VulkanConstantBufferManager::ReleaseRecord(VulkanConstantBuffer& record) {
  ReleaseShadow(record.shadow);
  record.shadow = nullptr;
  ReleaseStorage(record.storage);
  record.storage = nullptr;
  DropHeldStorage(&record);
}

// Makes room for count records in whole chunks: 129 records need (129 + 127) / 128 = 2. Just the
// table of chunk pointers is reallocated. The chunks themselves are carried over, so record
// pointers already handed out stay valid.
bool VulkanConstantBufferManager::EnsureRecordCapacity(uint32_t count) {
  const uint32_t chunksNeeded = (count + kChunkRecords - 1) / kChunkRecords;
  if (chunksNeeded <= chunkCount_) return true;
  auto** chunks = static_cast<VulkanConstantBuffer**>(
      AllocateAligned(sizeof(VulkanConstantBuffer*) * chunksNeeded, kMemoryTagDeviceArray, 16, __FILE__, __LINE__));
  if (chunks == nullptr) return false;
  uint32_t made = chunkCount_;
  for (; made < chunksNeeded; ++made) {
    chunks[made] = static_cast<VulkanConstantBuffer*>(AllocateAligned(
        sizeof(VulkanConstantBuffer) * kChunkRecords, kMemoryTagDeviceObject, 16, __FILE__, __LINE__));
    if (chunks[made] == nullptr) break;
  }
  if (made < chunksNeeded) {
    // Frees the chunks made by this call alone; those below chunkCount_ still belong to the old
    // pointer table, which remains in use.
    for (uint32_t k = chunkCount_; k < made; ++k) FreeTagged(chunks[k], kMemoryTagDeviceObject);
    FreeTagged(chunks, kMemoryTagDeviceArray);
    return false;
  }
  for (uint32_t k = 0; k < chunkCount_; ++k) chunks[k] = records_[k];
  if (records_ != nullptr) FreeTagged(records_, kMemoryTagDeviceArray);
  records_ = chunks;
  chunkCount_ = chunksNeeded;
  return true;
}

// Binary search for the first entry whose key is not below the one asked for. It relies on the
// ascending order that FindOrCreate keeps. When every key is smaller, low ends at entries.size,
// hence the bound check before the final comparison.
VulkanConstantBuffer* VulkanConstantBufferManager::Find(ConstantBufferKeyValue key) const {
  if (keyIndex_ == nullptr) return nullptr;
  const DynamicArray<ConstantBufferKeyEntry>& entries = keyIndex_->entries;
  size_t low = 0;
  size_t high = entries.size;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (entries.data[middle].key < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < entries.size && entries.data[low].key == key) return GetRecord(entries.data[low].recordIndex);
  return nullptr;
}

// Returns the existing record whatever its size; size matters just for a new one. A new record
// gets the next free slot, and its key is inserted into the index in order.
VulkanConstantBuffer* VulkanConstantBufferManager::FindOrCreate(ConstantBufferKeyValue key, uint32_t size) {
  if (VulkanConstantBuffer* found = Find(key); found != nullptr) return found;
  if (keyIndex_ == nullptr) return nullptr;
  // Everything that can fail is had before the table changes.
  ConstantBufferKeyIndex* index = keyIndex_;
  bool copied = false;
  // More than one reference means another table searches this same index, perhaps on its own
  // thread, so the entry goes into a private copy. keyIndex_ keeps pointing at the shared one
  // until the rest has succeeded.
  if (index->references.load(std::memory_order_acquire) != 1) {
    index = NewKeyIndex();
    copied = index != nullptr;
    if (copied && !ResizeArrayElements(index->entries, keyIndex_->entries.size, kMemoryTagDeviceObject)) {
      ReleaseKeyIndex(index);
      index = nullptr;
    }
    if (index != nullptr && index->entries.size != 0) {
      std::memcpy(index->entries.data, keyIndex_->entries.data, sizeof(ConstantBufferKeyEntry) * index->entries.size);
    }
  }
  VulkanConstantBuffer fresh;
  // InitRecord stands last in the chain so that no later step can fail and leave its shadow and
  // storage to be undone. The reserved element lets the Insert below proceed without needing
  // memory.
  const bool ready = index != nullptr && index->entries.ReserveElements(index->entries.size + 1) &&
                     EnsureRecordCapacity(recordCount_ + 1) && InitRecord(fresh, size);
  if (!ready) {
    if (copied) ReleaseKeyIndex(index);
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a constant buffer of %u bytes", size);
    return nullptr;
  }
  if (copied) {
    ReleaseKeyIndex(keyIndex_);
    keyIndex_ = index;
  }
  // Position of the first key that is not smaller, which keeps the order Find depends on: 20 goes
  // to position 1 between 10 and 30. The records are not reordered; the entry stores the record's
  // slot number.
  size_t position = 0;
  while (position < index->entries.size && index->entries.data[position].key < key) ++position;
  index->entries.Insert(position, ConstantBufferKeyEntry{key, recordCount_});
  // Chunk and slot within it: record 130 is slot 2 of chunk 1.
  VulkanConstantBuffer* record = &records_[recordCount_ / kChunkRecords][recordCount_ % kChunkRecords];
  *record = fresh;
  ++recordCount_;
  return record;
}

// A record without a key, which Find cannot return. It is linked at the head of standalone_,
// through which EndFrame and ReleaseAll reach it.
VulkanConstantBuffer* VulkanConstantBufferManager::CreateStandalone(uint32_t size) {
  void* memory = AllocateAligned(sizeof(VulkanConstantBuffer), kMemoryTagDeviceObject, 16, __FILE__, __LINE__);
  VulkanConstantBuffer fresh;
  if (memory == nullptr || !InitRecord(fresh, size)) {
    if (memory != nullptr) FreeTagged(memory, kMemoryTagDeviceObject);
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a constant buffer of %u bytes", size);
    return nullptr;
  }
  auto* record = new (memory) VulkanConstantBuffer(fresh);
  record->nextStandalone = standalone_;
  standalone_ = record;
  return record;
}

void VulkanConstantBufferManager::DestroyStandalone(VulkanConstantBuffer* record) {
  // link points at the pointer that leads to the current record, either standalone_ or a
  // predecessor's nextStandalone, so unlinking the head needs no special case. Nothing is
  // dereferenced in record until it has been found in the list.
  for (VulkanConstantBuffer** link = &standalone_; *link != nullptr; link = &(*link)->nextStandalone) {
    if (*link != record) continue;
    *link = record->nextStandalone;
    ReleaseRecord(*record);
    FreeTagged(record, kMemoryTagDeviceObject);
    return;
  }
}

// changed starts as true for a record that is already dirty or a forced write, and WriteValues
// then skips the comparison: the upload is due anyway.
ConstantBufferWriteContext VulkanConstantBufferManager::OpenWriteContext(VulkanConstantBuffer* record,
                                                                         bool force) const {
  return {record, record->dirty != 0 || force};
}

// Several writes may go through one context; once one of them changes a byte, the later ones copy
// without comparing. The record becomes dirty when CloseWriteContext runs, not here.
bool VulkanConstantBufferManager::WriteValues(ConstantBufferWriteContext& context, const void* data, uint32_t length,
                                              uint32_t offset) {
  ConstantBufferShadow* shadow = context.record->shadow;
  // Testing offset first keeps the subtraction from wrapping below zero, and no sum is formed that
  // could overflow. For a 64-byte record, 8 bytes at 60 are refused because 8 > 4.
  if (offset > shadow->size || length > shadow->size - offset) {
    ENGINE_REPORT(kReportDataError, "Vulkan: %u bytes at %u do not fit a constant buffer of %u bytes", length,
                  offset, shadow->size);
    return false;
  }
  if (length == 0) return true;
  if (!context.changed && SameBytes(shadow->data + offset, static_cast<const uint8_t*>(data), length)) return true;
  // Another table still reads this shadow, so its bytes are copied and this record moves to the
  // copy. The whole shadow is copied because the write may cover just part of it.
  if (shadow->references.load(std::memory_order_acquire) != 1) {
    ConstantBufferShadow* copy = NewShadow(shadow->size);
    if (copy == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a constant buffer's copy");
      return false;
    }
    std::memcpy(copy->data, shadow->data, shadow->size);
    ReleaseShadow(shadow);
    context.record->shadow = copy;
    shadow = copy;
  }
  context.changed = true;
  std::memcpy(shadow->data + offset, data, length);
  return true;
}

void VulkanConstantBufferManager::CloseWriteContext(ConstantBufferWriteContext& context) {
  if (!context.changed) return;
  context.record->hasData = 1;
  context.record->dirty = 1;
}

// Creates or finds the record and writes from its start, clipped to the size the record was made
// with. Null data leaves the bytes alone, though force still marks the record dirty.
VulkanConstantBuffer* VulkanConstantBufferManager::SetData(ConstantBufferKeyValue key, const void* data, uint32_t size, bool force) {
  VulkanConstantBuffer* record = FindOrCreate(key, size);
  if (record == nullptr) return nullptr;
  ConstantBufferWriteContext context = OpenWriteContext(record, force);
  if (data != nullptr) {
    const uint32_t length = size < record->shadow->size ? size : record->shadow->size;
    WriteValues(context, data, length, 0);
  }
  CloseWriteContext(context);
  return record;
}

void VulkanConstantBufferManager::FlushRing(VkCommandBuffer commandBuffer) {
  if (ring_ != nullptr) ring_->CopyToDevice(commandBuffer);
}

// Gives the record a new place in the ring instead of overwriting its last one, so draws recorded
// earlier in the frame keep reading the values they were bound with. A clean record with a
// placement from this frame is left where it is.
void VulkanConstantBufferManager::Upload(VulkanConstantBuffer* record, VkCommandBuffer commandBuffer) {
  VulkanConstantBufferStorage* storage = record->storage;
  if (record->dirty == 0 && storage->hostBuffer != nullptr) return;
  if (ring_ == nullptr) return;
  record->useCount += 1;
  DecayCounters(record);
  const uint32_t size = static_cast<uint32_t>(storage->size);
  const uint32_t alignment = GetGraphicsCapabilities()->backend.vulkan.minUniformBufferOffsetAlignment;
  if (!ring_->Fits(size, alignment) || ring_->hostBuffer == nullptr) {
    // Earlier draws of this frame may still read the current buffers, so they are stamped as used
    // before Grow is asked for larger ones.
    if (ring_->hostBuffer != nullptr) ring_->hostBuffer->MarkUsed();
    if (ring_->deviceBuffer != nullptr) ring_->deviceBuffer->MarkUsed();
    ring_->Grow(size, commandBuffer);
  }
  const int64_t offset = ring_->Allocate(size, alignment);
  if (offset < 0 || ring_->hostBuffer == nullptr || ring_->hostPointer == nullptr) {
    ENGINE_REPORT(kReportError, "Vulkan: no room for a constant buffer of %u bytes", size);
    // The record has not been marked clean at this point, so a later use tries again.
    return;
  }
  storage->hostBuffer = ring_->hostBuffer;
  // The descriptor names the mirror when the ring has one, while the CPU writes the host buffer.
  // Both use the same offset, so a single value serves the copy and the binding.
  storage->bindBuffer = ring_->deviceBuffer != nullptr ? ring_->deviceBuffer : ring_->hostBuffer;
  storage->offset = static_cast<uint64_t>(offset);
  if (size != 0) {
    std::memcpy(static_cast<uint8_t*>(ring_->hostPointer) + offset, record->shadow->data, size);
    // The ring's memory is not coherent: the copy is visible to the device only once flushed.
    ring_->hostBuffer->FlushRange(static_cast<uint32_t>(offset), size);
  }
  record->dirty = 0;
  record->bufferInfo = {storage->bindBuffer->buffer, storage->offset, storage->size};
  record->hasData = 1;
}

// Marks one use in a descriptor and lets go of the placement held from another table, since the
// record now has its own.
void VulkanConstantBufferManager::CountBinding(VulkanConstantBuffer* record) {
  DropHeldStorage(record);
  record->bindCount += 1;
  DecayCounters(record);
}

const VkDescriptorBufferInfo& VulkanConstantBufferManager::GetBufferInfo(VulkanConstantBuffer* record,
                                                                         VkCommandBuffer commandBuffer) {
  Upload(record, commandBuffer);
  CountBinding(record);
  return record->bufferInfo;
}

// Lets a caller keep a descriptor that already names expected and change just the offset. The
// upload runs first because it may move the record to another buffer, for instance after the ring
// has grown. On false, *offset is untouched, but the record is uploaded and counted all the same.
bool VulkanConstantBufferManager::GetBufferOffsetIfSameBuffer(VulkanConstantBuffer* record, VkBuffer expected,
                                                              uint64_t* offset, VkCommandBuffer commandBuffer) {
  GetBufferInfo(record, commandBuffer);
  if (record->bufferInfo.buffer != expected) return false;
  *offset = record->bufferInfo.offset;
  return true;
}

// The dirty mark and the null host buffer each send the next Upload past its early return. The
// shadow bytes stay, so a caller need not write its values again for the next frame.
void VulkanConstantBufferManager::EndFrame() {
  auto endRecord = [](VulkanConstantBuffer& record) {
    VulkanConstantBufferStorage* storage = record.storage;
    if (storage != nullptr) {
      if (storage->ownsBuffers != 0) {
        ReleaseResource(storage->hostBuffer);
        if (storage->bindBuffer != storage->hostBuffer) ReleaseResource(storage->bindBuffer);
      }
      storage->hostBuffer = nullptr;
      storage->bindBuffer = nullptr;
    }
    record.dirty = 1;
    DropHeldStorage(&record);
  };
  for (uint32_t i = 0; i < recordCount_; ++i) endRecord(*GetRecord(i));
  for (VulkanConstantBuffer* record = standalone_; record != nullptr; record = record->nextStandalone) {
    endRecord(*record);
  }
}

// Memory for the records and their storages is had before this table's contents change. Key index
// and shadows are then shared by raising their counts, while each record keeps or gets a storage
// of its own, because placements are made in this table's ring.
bool VulkanConstantBufferManager::CopyFrom(const VulkanConstantBufferManager& other) {
  if (other.keyIndex_ == nullptr) return false;
  // Room for every record and a storage for each new one first.
  if (!EnsureRecordCapacity(other.recordCount_)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory copying a constant-buffer table");
    return false;
  }
  uint32_t made = recordCount_;
  for (; made < other.recordCount_; ++made) {
    VulkanConstantBuffer* record = GetRecord(made);
    *record = VulkanConstantBuffer{};
    record->storage = NewVulkanResource<VulkanConstantBufferStorage>(other.GetRecord(made)->storage->size);
    if (record->storage == nullptr) break;
  }
  if (made < other.recordCount_) {
    // These storages have not been bound to anything, so they are destroyed at once instead of
    // passing through the release queue.
    for (uint32_t k = recordCount_; k < made; ++k) DestroyVulkanResource(GetRecord(k)->storage);
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory copying a constant-buffer table");
    return false;
  }
  if (ring_ == nullptr) Init(other.factory_);
  // The new reference is taken before the old one is dropped: if both tables already share this
  // index, its count cannot touch zero in between.
  other.keyIndex_->references.fetch_add(1, std::memory_order_acq_rel);
  ReleaseKeyIndex(keyIndex_);
  keyIndex_ = other.keyIndex_;
  // Records beyond the other table's count have no counterpart. With 10 here and 7 there, slots 7
  // to 9 are released.
  for (uint32_t k = other.recordCount_; k < recordCount_; ++k) ReleaseRecord(*GetRecord(k));
  const uint32_t previousCount = recordCount_;
  recordCount_ = other.recordCount_;
  for (uint32_t i = 0; i < recordCount_; ++i) {
    VulkanConstantBuffer* record = GetRecord(i);
    const VulkanConstantBuffer* source = other.GetRecord(i);
    VulkanConstantBufferStorage* storage = record->storage;
    // Slots that were in use before the copy hold references of their own, which the assignment
    // below would overwrite. Slots from previousCount on were blanked above and hold just a new
    // storage.
    if (i < previousCount) {
      ReleaseShadow(record->shadow);
      DropHeldStorage(record);
    }
    *record = *source;
    record->nextStandalone = nullptr;
    record->shadow->references.fetch_add(1, std::memory_order_acq_rel);
    if (record->heldStorage != nullptr) record->heldStorage->references.fetch_add(1, std::memory_order_acq_rel);
    // The assignment brought in the source's storage pointer, so this table's own is put back. Its
    // null host buffer forces an upload here even when the copied dirty flag is 0.
    record->storage = storage;
    storage->size = source->storage->size;
    storage->hostBuffer = nullptr;
    storage->bindBuffer = nullptr;
  }
  return true;
}

// Drops the ring and the pointers into its buffers but keeps records, shadows and keys. A second
// call finds ring_ null and has nothing left to destroy.
void VulkanConstantBufferManager::Shutdown() {
  for (uint32_t i = 0; i < recordCount_; ++i) {
    VulkanConstantBuffer* record = GetRecord(i);
    if (record->storage != nullptr) {
      record->storage->hostBuffer = nullptr;
      record->storage->bindBuffer = nullptr;
    }
    DropHeldStorage(record);
  }
  if (ring_ != nullptr) {
    ring_->~UniformBufferRing();
    FreeTagged(ring_, kMemoryTagDeviceObject);
    ring_ = nullptr;
  }
}
