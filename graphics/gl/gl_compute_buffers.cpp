// The OpenGL device's compute buffers, counters, constant buffers, random-write targets and
// GPU-driven work (dispatches and indirect draws), ordered through the barrier tracker.
#include "graphics/gl/gl_compute_buffers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/reporting/report.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/gl_geometry_buffer.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_program_reflection.h"
#include "graphics/device/programs/compute_kernel.h"

namespace {

// Keeps compute buffers in a map from id to record, each record holding a pooled data buffer and,
// if its flags ask for one, a 4-byte counter buffer. A bound counter lives in a slot of one shared
// store, counterBuffer, while counterSlotOwners tells whose value each slot holds; the value is
// copied home when another buffer takes the slot. Constant buffers sit in a second map from id to
// pooled buffer. Binding mostly defers barriers against the stamp of the last write, and a
// dispatch sets its barrier mask and flushes just before the GPU work. Resources therefore have to
// be bound before the dispatch that uses them.
constexpr int32_t kComputeDataKind = 9;
constexpr int32_t kCounterStoreKind = 10;
constexpr int32_t kComputeStage = 5;

}  // namespace

// Gates creation: without compute support no compute buffer, constant buffer or program comes into
// being, so the calls that take an id find nothing and return.
bool OpenGLRenderDevice::HasComputeShaders() const { return api.GetCapabilities().supportsCompute != 0; }

// The map keeps ownership. The pointer is good until DestroyComputeBuffer or ReleaseComputeObjects
// deletes the record, so callers look it up afresh and do not store it.
ComputeBufferRecord* OpenGLRenderDevice::FindComputeBuffer(int32_t id) {
  const auto found = computeBuffers.find(id);
  return found != computeBuffers.end() ? found->second : nullptr;
}

void OpenGLRenderDevice::CreateComputeBuffer(int32_t id, int32_t count, int32_t stride, uint32_t flags) {
  if (!HasComputeShaders() || count < 0 || stride < 0) return;
  GLBufferPool* pool = GetGLBufferPool();
  if (pool == nullptr) return;
  // Both factors are widened before multiplying, so the product cannot wrap. 70000 elements of
  // 70000 bytes give 4900000000, which exceeds UINT32_MAX and is refused; in 32 bits it would have
  // wrapped to a small size that passes.
  const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(stride);
  if (bytes > UINT32_MAX) {
    ENGINE_ERROR("A compute buffer of %d elements of %d bytes is too large", count, stride);
    return;
  }
  ComputeBufferRecord* record = NewTagged<ComputeBufferRecord>(kMemoryTagDeviceObject);
  if (record == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a compute buffer record");
    return;
  }
  record->count = static_cast<uint32_t>(count);
  record->stride = static_cast<uint32_t>(stride);
  record->flags = flags;
  record->buffer = pool->Acquire(static_cast<uint32_t>(bytes), kComputeDataKind, true);
  // The counter has a home buffer of its own, apart from the data. It holds the value whenever the
  // record owns no slot of the shared store.
  if ((flags & kComputeBufferCounterFlags) != 0) record->counterBuffer = pool->Acquire(4, kComputeDataKind, true);
  const bool failed = record->buffer == nullptr || ((flags & kComputeBufferCounterFlags) != 0 && record->counterBuffer == nullptr);
  // An id in use keeps its record.
  if (failed || !computeBuffers.emplace(id, record).second) {
    pool->Release(record->buffer);
    pool->Release(record->counterBuffer);
    DeleteTagged(record, kMemoryTagDeviceObject);
  }
}

void OpenGLRenderDevice::DestroyComputeBuffer(int32_t id) {
  const auto found = computeBuffers.find(id);
  if (found == computeBuffers.end()) return;
  ComputeBufferRecord* record = found->second;
  if (GLBufferPool* pool = GetGLBufferPool()) {
    pool->Release(record->buffer);
    pool->Release(record->counterBuffer);
  }
  // A slot must not go on pointing at a deleted record, because the next BindComputeBuffer on that
  // slot reads through its owner. The slot is cleared only if this record still owns it; another
  // buffer may have taken it since.
  if (record->counterSlot >= 0 && counterSlotOwners[record->counterSlot] == record) {
    counterSlotOwners[record->counterSlot] = nullptr;
  }
  DeleteTagged(record, kMemoryTagDeviceObject);
  computeBuffers.erase(found);
}

// Replaces data from byte 0 on. A null source or a size of zero or less leaves the buffer
// untouched.
void OpenGLRenderDevice::SetComputeBufferData(int32_t id, const void* data, int32_t size) {
  ComputeBufferRecord* record = FindComputeBuffer(id);
  if (record == nullptr || data == nullptr || size <= 0) return;
  GLBarrierTracker& barriers = stateCache.barriers;
  const uint32_t bytes = static_cast<uint32_t>(size);
  // Writing into a buffer the GPU may still be reading would disturb that work, so a busy or too
  // small buffer is exchanged for another from the pool. The id stays the same, but the OpenGL
  // name behind it can change.
  if (record->buffer == nullptr || record->buffer->IsInFlight() || record->buffer->GetSize() < bytes) {
    GLBufferPool* pool = GetGLBufferPool();
    GLPooledBuffer* fresh = pool != nullptr ? pool->Acquire(bytes, kComputeDataKind, false) : nullptr;
    if (fresh == nullptr) return;
    // The old buffer goes back only once the new one is in hand, so a failed acquisition leaves
    // the record as it was. A non-null fresh also proves that pool is not null.
    pool->Release(record->buffer);
    record->buffer = fresh;
  } else {
    // The buffer is written in place here, so earlier shader writes, known by writeStamp, have to
    // be ordered before the update.
    barriers.BarrierNow(api, record->writeStamp, kGLBarrierBufferUpdate);
  }
  record->buffer->Update(0, bytes, data);
  // Stamping comes after the update, so the barrier deferred next refers to this write and not to
  // the previous one.
  record->writeStamp = barriers.currentStamp;
  barriers.DeferBarrier(record->writeStamp, kGLBarrierBufferUpdate);
}

void OpenGLRenderDevice::ReadComputeBufferData(int32_t id, void* destination, int32_t size) {
  ComputeBufferRecord* record = FindComputeBuffer(id);
  if (record == nullptr || record->buffer == nullptr || destination == nullptr || size <= 0) return;
  // The read is cut to the buffer's size: asking for 256 bytes of a 64-byte buffer fills the first
  // 64 and leaves the rest of the destination unchanged.
  const uint32_t bytes = std::min(static_cast<uint32_t>(size), record->buffer->GetSize());
  // Shader writes become visible to the mapping only after this barrier, so it must come before
  // Map.
  stateCache.barriers.BarrierNow(api, record->writeStamp, kGLBarrierBufferUpdate);
  const void* mapped = record->buffer->Map(0, bytes, GL_MAP_READ_BIT);
  if (mapped != nullptr) std::memcpy(destination, mapped, bytes);
  record->buffer->Unmap();
}

// Copies the 4-byte counter of one buffer into the data of another, for instance as a count inside
// indirect arguments. The source must have been bound with a counter before, and the four bytes
// must fit: in a 16-byte destination, 12 is the last offset accepted.
void OpenGLRenderDevice::CopyComputeBufferCount(int32_t sourceId, int32_t destinationId, int32_t destinationOffset) {
  ComputeBufferRecord* source = FindComputeBuffer(sourceId);
  ComputeBufferRecord* destination = FindComputeBuffer(destinationId);
  if (source == nullptr || destination == nullptr || source->counterBinding < 0 || counterBuffer == nullptr ||
      destination->buffer == nullptr || destinationOffset < 0 ||
      static_cast<uint64_t>(destinationOffset) + 4 > destination->buffer->GetSize()) {
    return;
  }
  GLBarrierTracker& barriers = stateCache.barriers;
  // All three barriers precede the copy: they order it after writes to the source's data, after
  // atomic changes to its counter and after writes to the destination.
  barriers.BarrierNow(api, source->writeStamp, kGLBarrierBufferUpdate);
  barriers.BarrierNow(api, source->counterStamp, kGLBarrierAtomicCounter);
  barriers.BarrierNow(api, destination->writeStamp, kGLBarrierBufferUpdate);
  // Ownership needs both directions to agree. A record keeps its old counterSlot after being
  // displaced, so the slot number alone does not show that the store still holds its value.
  const bool owns = source->counterSlot >= 0 && counterSlotOwners[source->counterSlot] == source;
  if (owns) {
    destination->buffer->CopyFrom(*counterBuffer, source->counterOffset, static_cast<uint32_t>(destinationOffset), 4);
  } else if (source->counterBuffer != nullptr) {
    // A displaced counter was copied home by BindComputeBuffer, so the home buffer has the latest
    // value.
    destination->buffer->CopyFrom(*source->counterBuffer, 0, static_cast<uint32_t>(destinationOffset), 4);
  }
}

void OpenGLRenderDevice::SetComputeBufferCounter(int32_t id, int32_t value) {
  ComputeBufferRecord* record = FindComputeBuffer(id);
  if (record == nullptr || record->counterBuffer == nullptr) return;
  record->counterBuffer->Update(0, 4, &value);
  // While the record owns a slot, shaders count in the shared store and not in the home buffer, so
  // the new value must be written there too. Slot 3, for example, is the four bytes at offset 12.
  if (record->counterSlot >= 0 && counterSlotOwners[record->counterSlot] == record && counterBuffer != nullptr) {
    counterBuffer->Update(static_cast<uint32_t>(record->counterSlot) * 4, 4, &value);
  }
}

// Returns the OpenGL name carried in a pointer, which must not be dereferenced; an unknown id
// gives null. Fetch it again after SetComputeBufferData, which may have put another buffer behind
// the id.
void* OpenGLRenderDevice::GetNativeBuffer(int32_t id) {
  const ComputeBufferRecord* record = FindComputeBuffer(id);
  const GLuint name = record != nullptr && record->buffer != nullptr ? record->buffer->GetName() : 0;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(name));
}

// Binds the data as a storage buffer and, if asked, the counter as an atomic counter. Ids of 0 and
// unknown ids are ignored, so empty slots may be passed in. The counter part moves the value into
// the shared store at counterOffset, evicting the slot's present owner first.
void OpenGLRenderDevice::BindComputeBuffer(int32_t id, int32_t binding, int32_t counterBinding, int32_t counterOffset,
                                           bool markUsed, bool writes) {
  ComputeBufferRecord* record = id != 0 ? FindComputeBuffer(id) : nullptr;
  if (record == nullptr || record->buffer == nullptr) return;
  GLBarrierTracker& barriers = stateCache.barriers;
  // 1 to 4
  if (binding != kNoComputeBinding) api.BindShaderStorageBuffer(binding, record->buffer->GetName());
  if (markUsed) record->buffer->MarkUsed();
  // Deferred before writeStamp changes below, so that it refers to the earlier write and not to
  // the one about to happen.
  barriers.DeferBarrier(record->writeStamp, kGLBarrierShaderStorage);
  // Indirect arguments are fetched by the command processor and not by a shader, so the storage
  // barrier alone does not cover them.
  if ((record->flags & kComputeBufferIndirectArguments) != 0) barriers.DeferBarrier(record->writeStamp, kGLBarrierCommand);
  if (writes) {
    // The write belongs to work that has not been issued yet, so it is stamped one past the
    // current stamp.
    record->writeStamp = barriers.currentStamp + 1;
    record->buffer->MarkMappedWrite();
  }
  // 5: the store has 256 slots of 4 bytes; an offset outside them or between two slots would write
  // past the store or mix two counters, so it binds no counter.
  if (counterBinding < 0 || counterOffset < 0) return;
  // With a store of 1024 bytes, offset 1020 is the last one accepted, 1024 is outside and 6 falls
  // between slots 1 and 2.
  if (static_cast<uint32_t>(counterOffset) >= kGLCounterStoreBytes || counterOffset % 4 != 0) {
    ENGINE_ERROR("A counter offset of %d is outside the %u-byte counter store or not a multiple of 4; the counter "
                 "is not bound",
                 counterOffset, kGLCounterStoreBytes);
    return;
  }
  if (record->counterBuffer == nullptr) return;
  // The shared store is acquired at the first counter binding and kept until
  // ReleaseComputeObjects.
  if (counterBuffer == nullptr) {
    GLBufferPool* pool = GetGLBufferPool();
    counterBuffer = pool != nullptr ? pool->Acquire(kGLCounterStoreBytes, kCounterStoreKind, true) : nullptr;
    if (counterBuffer == nullptr) return;
  }
  record->counterBinding = counterBinding;
  // From here to the end nothing returns early, so counterOffset and counterSlot are set together
  // and counterOffset equals counterSlot times 4. CopyComputeBufferCount relies on that.
  record->counterOffset = static_cast<uint32_t>(counterOffset);
  const int32_t slot = counterOffset / 4;
  // 6: the slot's owner takes its counter home.
  ComputeBufferRecord* owner = counterSlotOwners[slot];
  if (owner != nullptr && owner != record) {
    // The evicted counter must be saved before the slot is overwritten, and its atomic changes
    // finished before it is saved. If A owns slot 3 and B binds at offset 12, A's value goes from
    // store byte 12 to byte 0 of A's own buffer, and then B's value is loaded into byte 12.
    barriers.BarrierNow(api, owner->counterStamp, kGLBarrierAtomicCounter);
    if (owner->counterBuffer != nullptr) owner->counterBuffer->CopyFrom(*counterBuffer, static_cast<uint32_t>(counterOffset), 0, 4);
    counterSlotOwners[slot] = nullptr;
  }
  // 7
  if (owner == record) {
    barriers.DeferBarrier(record->counterStamp, kGLBarrierAtomicCounter);
  } else {
    barriers.BarrierNow(api, record->counterStamp, kGLBarrierAtomicCounter);
    const bool ownsOther = record->counterSlot >= 0 && counterSlotOwners[record->counterSlot] == record;
    // If the record owns a different slot, its latest value is there and not at home, so it is
    // moved inside the store. Source and target cannot overlap: this branch is reached only when
    // the record does not own the target slot.
    if (ownsOther) {
      counterBuffer->CopyFrom(*counterBuffer, static_cast<uint32_t>(record->counterSlot) * 4,
                              static_cast<uint32_t>(counterOffset), 4);
    } else {
      counterBuffer->CopyFrom(*record->counterBuffer, 0, static_cast<uint32_t>(counterOffset), 4);
    }
  }
  // 8 and 9
  record->counterStamp = barriers.currentStamp;
  // The slot left behind is freed, so that a record owns one slot at most. Otherwise a later
  // binding there would copy an outdated count over the record's home buffer.
  if (record->counterSlot >= 0 && record->counterSlot != slot && counterSlotOwners[record->counterSlot] == record) {
    counterSlotOwners[record->counterSlot] = nullptr;
  }
  counterSlotOwners[slot] = record;
  record->counterSlot = slot;
  api.BindAtomicCounterBuffer(counterBinding, counterBuffer->GetName());
}

// ---- Constant buffers -------------------------------------------------------------------------

void OpenGLRenderDevice::CreateConstantBuffers(int32_t count, const int32_t* sizes, int32_t* idsOut) {
  if (idsOut == nullptr || count <= 0) return;
  GLBufferPool* pool = HasComputeShaders() && sizes != nullptr ? GetGLBufferPool() : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    // Each output starts at 0, the id for no buffer, so a failed or skipped entry is recognisable
    // and the others are still created.
    idsOut[i] = 0;
    if (pool == nullptr || sizes[i] < 0) continue;
    GLPooledBuffer* buffer = pool->Acquire(static_cast<uint32_t>(sizes[i]), kGLUniformBlockBufferKind, false);
    if (buffer == nullptr) continue;
    int32_t id = 0;
    CreateSecondaryId(&id);
    if (!constantBuffers.emplace(id, buffer).second) {
      pool->Release(buffer);
      continue;
    }
    idsOut[i] = id;
  }
}

// Ids found are released and set to 0. Ids that are 0 or unknown are passed over unchanged, so the
// same array can be handed in twice.
void OpenGLRenderDevice::DestroyConstantBuffers(int32_t count, int32_t* ids) {
  if (ids == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    const auto found = ids[i] != 0 ? constantBuffers.find(ids[i]) : constantBuffers.end();
    if (found == constantBuffers.end()) continue;
    if (GLBufferPool* pool = GetGLBufferPool()) pool->Release(found->second);
    constantBuffers.erase(found);
    ids[i] = 0;
  }
}

// Binds each known buffer with a binding of 0 or more, first uploading those marked dirty. Only
// entries 0 to 31 can be dirty, as the mask has 32 bits; dataOffset is added to every source
// pointer.
void OpenGLRenderDevice::SetConstantBuffers(int32_t count, const int32_t* ids, uint32_t dirtyMask, int32_t dataOffset,
                                            const int32_t* sizes, const uint8_t* const* datas, const int32_t* bindings) {
  if (ids == nullptr || sizes == nullptr || datas == nullptr || bindings == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (bindings[i] < 0) continue;
    const auto found = constantBuffers.find(ids[i]);
    if (found == constantBuffers.end()) continue;
    // A reference into the map: exchanging the buffer below updates the map entry too, so the id
    // keeps leading to the live buffer and not to the released one.
    GLPooledBuffer*& buffer = found->second;
    // Testing i first keeps the shift below 32, beyond which it is undefined. With a mask of 5,
    // entries 0 and 2 are uploaded and entry 1 is only bound.
    if (i < 32 && (dirtyMask >> i & 1u) != 0 && sizes[i] >= 0 && datas[i] != nullptr) {
      const uint32_t bytes = static_cast<uint32_t>(sizes[i]);
      if (buffer->IsInFlight() || buffer->GetSize() < bytes) {
        GLBufferPool* pool = GetGLBufferPool();
        if (GLPooledBuffer* fresh = pool != nullptr ? pool->Acquire(bytes, kGLUniformBlockBufferKind, false) : nullptr) {
          pool->Release(buffer);
          buffer = fresh;
        }
      }
      buffer->Update(0, bytes, datas[i] + dataOffset);
    }
    api.BindUniformBuffer(bindings[i], buffer->GetName());
  }
}

// The engine's compute constant buffers: each cell holds the id of one of the constant buffers above.
void OpenGLRenderDevice::CreateComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells,
                                                      const int32_t* sizes) {
  if (cells == nullptr || sizes == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (cells[i] == nullptr) continue;
    int32_t id = 0;
    CreateConstantBuffers(1, &sizes[i], &id);
    // The id is stored as a number in the pointer. Going through uint32_t keeps a negative id from
    // being sign-extended, and a failed creation leaves 0, hence a null handle.
    cells[i]->handle = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
  }
}

void OpenGLRenderDevice::DestroyComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells) {
  if (cells == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (cells[i] == nullptr || cells[i]->handle == nullptr) continue;
    int32_t id = static_cast<int32_t>(reinterpret_cast<uintptr_t>(cells[i]->handle));
    DestroyConstantBuffers(1, &id);
    cells[i]->handle = nullptr;
  }
}

// Dirty buffers take their bytes from the caller's block; a range outside the block is refused and
// the buffer bound as it was.
void OpenGLRenderDevice::SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask,
                                                   int32_t dataSize, const void* data, const int32_t* sizes,
                                                   const int32_t* offsets, const int32_t* bindPoints) {
  if (cells == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr) return;
  const uint8_t* base = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < count; ++i) {
    if (bindPoints[i] < 0 || cells[i] == nullptr) continue;
    const int32_t id = static_cast<int32_t>(reinterpret_cast<uintptr_t>(cells[i]->handle));
    // Added in 64 bits so that a large offset and size cannot wrap past the check. Offset 64 with
    // size 32 ends at 96, so it is refused when only 80 bytes are given.
    const int64_t end = int64_t{offsets[i]} + sizes[i];
    bool dirty = i < 32 && (dirtyMask >> i & 1u) != 0;
    if (dirty && (base == nullptr || offsets[i] < 0 || sizes[i] < 0 || end > dataSize)) {
      ENGINE_ERROR("Compute constants %d: %d bytes at %d lie outside the %d bytes given", i, sizes[i], offsets[i],
                   dataSize);
      dirty = false;
    }
    // The pointer is formed only for a range that passed the check. A null one goes with a clear
    // mask, which makes the call below bind without uploading.
    const uint8_t* bytes = dirty ? base + offsets[i] : nullptr;
    SetConstantBuffers(1, &id, dirty ? 1u : 0u, 0, &sizes[i], &bytes, &bindPoints[i]);
  }
}

// ---- Random-write targets ---------------------------------------------------------------------

void OpenGLRenderDevice::SetRandomWriteSlot(int32_t slot, int32_t texture, int32_t buffer) {
  GLRandomWriteTargets& targets = stateCache.randomWrite;
  if (slot < 0 || slot >= kGLRandomWriteSlotCount) {
    ENGINE_WARNING("Random-write slot %d is outside the %d slots; nothing is bound", slot, kGLRandomWriteSlotCount);
    return;
  }
  // Setting a slot to nothing raises this as well, so it marks the highest slot touched since the
  // last clear, not the highest one filled.
  targets.highestSlot = std::max(targets.highestSlot, slot);
  targets.textures[slot] = texture;
  targets.buffers[slot] = buffer;
}

void OpenGLRenderDevice::SetRandomWriteTexture(int32_t index, RenderSurface* target) {
  SetRandomWriteSlot(index, target != nullptr ? target->textureId : 0, 0);
}

void OpenGLRenderDevice::SetRandomWriteBuffer(int32_t index, int32_t computeBufferId) {
  SetRandomWriteSlot(index, 0, computeBufferId);
}

void OpenGLRenderDevice::ClearRandomWriteTargets() {
  GLRandomWriteTargets& targets = stateCache.randomWrite;
  for (int32_t i = 0; i <= targets.highestSlot && i < kGLRandomWriteSlotCount; ++i) {
    // Clearing one of the two is enough, because the setters leave at most one of them non-zero.
    if (targets.textures[i] != 0) {
      targets.textures[i] = 0;
    } else {
      targets.buffers[i] = 0;
    }
  }
  targets.highestSlot = -1;
}

bool OpenGLRenderDevice::HasRandomWriteTargets() { return stateCache.randomWrite.highestSlot != -1; }

// Binds the recorded slots just ahead of the work. Buffers are bound only for slots below
// programWriteCount, which also limits how far counterPairs is read; textures are bound whatever
// that count is.
void OpenGLRenderDevice::BindRandomWriteTargets(int32_t programWriteCount, const int32_t* counterPairs) {
  const GLRandomWriteTargets& targets = stateCache.randomWrite;
  if (HasComputeShaders() && targets.highestSlot >= 0) {
    for (int32_t slot = 0; slot <= targets.highestSlot; ++slot) {
      if (targets.textures[slot] != 0) {
        BindImageForWrite(targets.textures[slot], slot);
      } else if (slot < programWriteCount) {
        // The pairs lie flat as binding, offset: slot 2 reads entries 4 and 5. Without a table
        // both become -1, which BindComputeBuffer takes as no counter.
        const int32_t counterBinding = counterPairs != nullptr ? counterPairs[slot * 2] : -1;
        const int32_t counterOffset = counterPairs != nullptr ? counterPairs[slot * 2 + 1] : -1;
        BindComputeBuffer(targets.buffers[slot], slot, counterBinding, counterOffset, false, true);
      }
    }
  }
  // Runs even with no targets set, since other bindings may have deferred barriers that are still
  // waiting.
  stateCache.barriers.FlushBarriers(api);
}

// ---- GPU-driven work --------------------------------------------------------------------------

void OpenGLRenderDevice::BindComputeResources(const GLComputeResources& resources) {
  for (int32_t i = 0; i < resources.textureCount; ++i) {
    const GLComputeTexture& entry = resources.textures[i];
    GLTextureRecord* record = FindGLTextureRecord(entry.texture);
    if (record == nullptr) continue;
    stateCache.barriers.DeferBarrier(record->writeStamp, kGLBarrierTextureFetch);
    BindTextureStage(api, stateCache.textureStages, record->name, entry.kind, entry.unit, entry.samplerMode);
  }
  for (int32_t i = 0; i < resources.bufferCount; ++i) {
    const GLComputeBufferBinding& entry = resources.buffers[i];
    BindComputeBuffer(entry.id, entry.binding, entry.counterBinding, entry.counterOffset, true, false);
  }
  for (int32_t i = 0; i < resources.writeTargetCount; ++i) {
    const GLComputeWriteTarget& entry = resources.writeTargets[i];
    // The sign bit of value tells an image from a buffer, and the remaining bits are the image
    // unit: 0x80000002 is image unit 2, while plain 2 is storage binding 2.
    if (entry.value < 0) {
      BindImageForWrite(entry.id, entry.value & 0x7FFFFFFF);
    } else {
      BindComputeBuffer(entry.id, entry.value, entry.counterBinding, entry.counterOffset, false, true);
    }
  }
}

// Unpacks the engine's tables into local arrays and hands them to BindComputeResources, which uses
// them before this call returns.
void OpenGLRenderDevice::SetComputeResources(const ComputeResourceTables* tables) {
  if (tables == nullptr) return;
  GLComputeTexture textures[kComputeResourceTableSize];
  GLComputeBufferBinding buffers[kComputeResourceTableSize];
  GLComputeWriteTarget targets[kComputeResourceTableSize];
  GLComputeResources resources{textures, 0, buffers, 0, targets, 0};
  // Counts are clamped to the table size because they index fixed arrays on the stack; a negative
  // count becomes 0.
  const auto count = [](int32_t n) { return std::clamp(n, 0, kComputeResourceTableSize); };
  for (int32_t i = 0; i < count(tables->textureCount); ++i) {
    const int32_t bindPoint = tables->textureBindPoints[i];
    // The low half of the bind point is the texture unit and the high half the sampler: 0x00030005
    // means unit 5, sampler 3. The mask after the shift removes the copies of the sign bit.
    const int32_t sampler = (bindPoint >> 16) & 0xFFFF;
    textures[resources.textureCount++] = {tables->textureIds[i], tables->textureDimensions[i], bindPoint & 0xFFFF,
                                          sampler == kComputeNoSamplerRegister ? -1 : sampler};
  }
  // A buffer's counter travels in its aux pair: the storage-buffer kind and the packed counter.
  const auto counter = [](const int32_t* aux, int32_t i) {
    // Entry i takes two words, so entry 3 reads words 6 and 7. The second counts as a counter only
    // if the first names the storage-buffer kind.
    const bool kept = aux != nullptr && aux[2 * i] == kComputeStorageBufferKind;
    return kept ? aux[2 * i + 1] : kNoComputeCounter;
  };
  for (int32_t i = 0; i < count(tables->bufferCount); ++i) {
    const int32_t packed = counter(tables->bufferAux, i);
    buffers[resources.bufferCount++] = {static_cast<int32_t>(tables->bufferHandles[i]),
                                        tables->bufferBindPoints[i] & 0xFFFF, ComputeCounterBinding(packed),
                                        ComputeCounterOffset(packed)};
  }
  for (int32_t i = 0; i < count(tables->outputCount); ++i) {
    const uint32_t bindPoint = tables->outputBindPoints[i];
    // The whole bind point travels on as the target's value, and BindComputeResources goes by its
    // sign, so kComputeOutputTextureBit has to be the top bit.
    const bool texture = (bindPoint & kComputeOutputTextureBit) != 0;
    const int32_t packed = texture ? kNoComputeCounter : counter(tables->outputAux, i);
    targets[resources.writeTargetCount++] = {
        static_cast<int32_t>(bindPoint),
        texture ? tables->outputTextureIds[i] : static_cast<int32_t>(tables->outputBufferHandles[i]),
        ComputeCounterBinding(packed), ComputeCounterOffset(packed)};
  }
  BindComputeResources(resources);
}

void OpenGLRenderDevice::SetComputeProgram(DeviceHandleCell* program) {
  if (program == nullptr || program->handle == nullptr) return;
  SetDeviceProgram(api, static_cast<GLuint>(reinterpret_cast<uintptr_t>(program->handle)), false, 0);
}

void OpenGLRenderDevice::SetComputeUniform(DeviceHandleCell* program, const ComputeUniformEntry* entry, int32_t size,
                                           const void* data) {
  if (program == nullptr || program->handle == nullptr || entry == nullptr || data == nullptr || size <= 0) return;
  // Words 1 to 5 of the entry are passed on in order; word 0 is not used here.
  const GLComputeValueParameter parameter{entry->words[1], entry->words[2], entry->words[3], entry->words[4],
                                          entry->words[5]};
  SetComputeProgramValue(program, parameter, size, data);
}

// The order is fixed: select the program, name the barriers a dispatch needs, flush them, then
// dispatch. Flushing after the dispatch would leave it unordered against earlier writes. A program
// of 0 does nothing.
void OpenGLRenderDevice::DispatchComputeProgram(GLuint program, uint32_t x, uint32_t y, uint32_t z) {
  if (program == 0) return;
  SetDeviceProgram(api, program, false, 0);
  stateCache.barriers.requiredBarriers = kGLDispatchBarrierMask;
  stateCache.barriers.FlushBarriers(api);
  api.DispatchCompute(x, y, z);
}

// As the direct dispatch, but the group counts come from the argument buffer at the given byte
// offset. An unknown argument buffer returns before any state is changed.
void OpenGLRenderDevice::DispatchComputeProgramIndirect(GLuint program, int32_t argumentsId, int32_t offset) {
  const ComputeBufferRecord* arguments = FindComputeBuffer(argumentsId);
  if (program == 0 || arguments == nullptr || arguments->buffer == nullptr) return;
  SetDeviceProgram(api, program, false, 0);
  stateCache.barriers.requiredBarriers = kGLDispatchBarrierMask;
  stateCache.barriers.FlushBarriers(api);
  api.DispatchComputeIndirect(arguments->buffer->GetName(), offset);
}

// The cell of a compute program holds its OpenGL program name.
DeviceHandleCell* OpenGLRenderDevice::CreateComputeProgram(DeviceHandleCell* cell, const void* data, int32_t size) {
  if (cell == nullptr || data == nullptr || size <= 0 || !HasComputeShaders()) return nullptr;
  // The data comes with a size and need not end in a zero, while CreateShader takes a C string, so
  // the copy supplies the terminator.
  const std::string source(static_cast<const char*>(data), static_cast<size_t>(size));
  GLuint shader = api.CreateShader(kComputeStage, source.c_str());
  // A compile failure is reported by the check.
  if (shader == 0 || !api.CheckShaderCompiled(&shader)) return nullptr;
  GLuint program = api.CreateProgramWithShader(shader);
  // The shader object has done its work once the program is built, so it is deleted whether or not
  // the link succeeded.
  api.DeleteShader(&shader);
  if (program == 0 || !api.CheckProgramLinked(&program)) {
    ENGINE_ERROR("A compute program failed to link");
    return nullptr;
  }
  // Written only after a successful link; on every failure the cell keeps its old handle and the
  // caller gets null.
  cell->handle = reinterpret_cast<void*>(static_cast<uintptr_t>(program));
  return cell;
}

// The parameter constantBuffers hides the device's own map of that name, so the list filled here
// is the caller's.
void OpenGLRenderDevice::ResolveComputeKernel(DeviceHandleCell* program, ComputeKernel* kernel,
                                              DynamicArray<ComputeConstantBuffer, 8>* constantBuffers,
                                              DynamicArray<ComputeUniformEntry, 4>* uniformEntries, uint8_t deviceFlag) {
  if (program == nullptr || program->handle == nullptr || kernel == nullptr || constantBuffers == nullptr ||
      uniformEntries == nullptr) {
    return;
  }
  uniformEntries->Clear();
  ReflectComputeProgram(api, static_cast<GLuint>(reinterpret_cast<uintptr_t>(program->handle)), *kernel,
                        *constantBuffers, *uniformEntries, deviceFlag != 0);
}

void OpenGLRenderDevice::DestroyComputeProgram(DeviceHandleCell* cell) {
  if (cell == nullptr || cell->handle == nullptr) return;
  // DeleteProgram takes the address of a name, hence the local copy. Clearing the handle
  // afterwards turns a second destroy into a no-op.
  GLuint program = static_cast<GLuint>(reinterpret_cast<uintptr_t>(cell->handle));
  api.DeleteProgram(&program);
  cell->handle = nullptr;
}

void OpenGLRenderDevice::DispatchCompute(DeviceHandleCell* program, int32_t groupsX, int32_t groupsY, int32_t groupsZ) {
  if (program == nullptr) return;
  DispatchComputeProgram(static_cast<GLuint>(reinterpret_cast<uintptr_t>(program->handle)),
                         static_cast<uint32_t>(groupsX), static_cast<uint32_t>(groupsY), static_cast<uint32_t>(groupsZ));
}

void OpenGLRenderDevice::DispatchComputeIndirect(DeviceHandleCell* program, int32_t argumentBufferId,
                                                 int32_t argumentOffset) {
  if (program == nullptr) return;
  DispatchComputeProgramIndirect(static_cast<GLuint>(reinterpret_cast<uintptr_t>(program->handle)), argumentBufferId,
                                 argumentOffset);
}

void OpenGLRenderDevice::DrawProceduralIndirect(int32_t topology, int32_t argumentBufferId, int32_t byteOffset) {
  const ComputeBufferRecord* arguments = FindComputeBuffer(argumentBufferId);
  if (arguments == nullptr || arguments->buffer == nullptr) return;
  // The mask must be in the tracker before BeforeDraw, as this function does not flush barriers
  // itself.
  stateCache.barriers.requiredBarriers = kGLIndirectDrawBarrierMask;
  BeforeDraw();
  api.DrawArraysIndirect(topology, arguments->buffer->GetName(), static_cast<uintptr_t>(byteOffset));
}

void OpenGLRenderDevice::DrawIndexedProceduralIndirect(int32_t topology, DeviceBuffer* indexBuffer,
                                                       int32_t argumentBufferId, int32_t byteOffset) {
  const ComputeBufferRecord* arguments = FindComputeBuffer(argumentBufferId);
  if (arguments == nullptr || arguments->buffer == nullptr || indexBuffer == nullptr) return;
  // Indexed drawing takes its indices from the bound index buffer, so it is bound before the draw
  // is issued.
  api.BindIndexBuffer(GetBufferNativeHandle(indexBuffer));
  stateCache.barriers.requiredBarriers = kGLIndirectDrawBarrierMask;
  BeforeDraw();
  api.DrawElementsIndirect(topology, arguments->buffer->GetName(), static_cast<uintptr_t>(byteOffset));
}

// DestroyComputeBuffer erases its entry, so the loop starts again from begin instead of advancing
// an iterator that is no longer valid. Compute buffers go before the shared store, and afterwards
// every owner is null; a later counter binding would acquire a new store.
void OpenGLRenderDevice::ReleaseComputeObjects() {
  while (!computeBuffers.empty()) DestroyComputeBuffer(computeBuffers.begin()->first);
  GLBufferPool* pool = GetGLBufferPool();
  for (auto& entry : constantBuffers) {
    if (pool != nullptr) pool->Release(entry.second);
  }
  constantBuffers.clear();
  if (pool != nullptr) pool->Release(counterBuffer);
  counterBuffer = nullptr;
  for (ComputeBufferRecord*& owner : counterSlotOwners) owner = nullptr;
}
