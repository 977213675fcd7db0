/*
 * Keeps constant buffers in two parallel lists, keys and records, where a null record stands for a
 * buffer the device refused. Writers touch only the CPU shadow and the dirty flag; Commit later
 * maps each dirty buffer in its list, copies the shadow in and binds it at the slots SetStageSlot
 * recorded. FindOrCreate therefore comes before updates and slot assignments, and slots before the
 * Commit that should bind them. Commit trusts its bind cache over the context, so ForgetBindings
 * is needed once other code has changed the context's constant buffers.
 */
#include "graphics/d3d11/d3d11_constant_buffers.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"

namespace {

constexpr MemoryTag kMemoryTagShadows = 23;
constexpr MemoryTag kMemoryTagLists = 68;
constexpr MemoryTag kMemoryTagRecords = 23;

// The offset is tested first because size - offset would otherwise wrap round. With size 256 and
// offset 240, a length of 16 fits and 17 does not.
bool Fits(uint32_t size, uint32_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

// Copies length bytes when they differ; true when they did.
bool CopyWhenDifferent(uint8_t* target, const void* source, size_t length) {
  if (memcmp(target, source, length) == 0) return false;
  memcpy(target, source, length);
  return true;
}

// Stage 1 is vertex, 2 pixel, 3 geometry, 4 hull and 5 domain; other numbers, 0 included, bind
// nothing.
void SetConstantBuffer(ID3D11DeviceContext* context, int32_t stage, uint32_t slot, ID3D11Buffer* buffer) {
  switch (stage) {
    case 1:
      context->VSSetConstantBuffers(slot, 1, &buffer);
      break;
    case 2:
      context->PSSetConstantBuffers(slot, 1, &buffer);
      break;
    case 3:
      context->GSSetConstantBuffers(slot, 1, &buffer);
      break;
    case 4:
      context->HSSetConstantBuffers(slot, 1, &buffer);
      break;
    case 5:
      context->DSSetConstantBuffers(slot, 1, &buffer);
      break;
    default:
      break;
  }
}

}  // namespace

bool ConstantBufferRecord::WriteVectors(uint32_t offset, const float* vectors, uint32_t count, bool force) {
  // The offset counts bytes, count counts vectors of 16 bytes. Widening before the multiplication
  // keeps a huge count from wrapping to a small length that would pass Fits.
  const uint64_t length = static_cast<uint64_t>(count) * 16;
  if (!Fits(size, offset, length)) {
    ENGINE_ERROR("Direct3D 11: %u vectors at offset %u do not fit a constant buffer of %u bytes", count, offset, size);
    return false;
  }
  // Equal data leaves dirty as it was, so an earlier change still waiting for its upload is not
  // lost.
  if (!force && memcmp(shadow + offset, vectors, length) == 0) return true;
  memcpy(shadow + offset, vectors, length);
  dirty = true;
  return true;
}

ConstantBufferManager::ConstantBufferManager() {
  keys_.tag = kMemoryTagLists;
  records_.tag = kMemoryTagLists;
  ForgetBindings();
}

ConstantBufferManager::~ConstantBufferManager() { Reset(); }

// Linear search. Null means either an unknown key or one whose buffer the device refused.
ConstantBufferRecord* ConstantBufferManager::Find(uint64_t key) const {
  for (size_t i = 0; i < keys_.size; ++i) {
    if (keys_[i] == key) return records_[i];
  }
  return nullptr;
}

ConstantBufferRecord* ConstantBufferManager::FindOrCreate(uint32_t nameId, uint32_t size, const void* data) {
  const uint64_t key = MakeConstantBufferKey(nameId, size);
  // A null record found here is returned as it is, so a refused buffer is not tried again until
  // Reset. Data given for an existing buffer replaces the whole shadow without comparison and must
  // hold size bytes.
  for (size_t i = 0; i < keys_.size; ++i) {
    if (keys_[i] != key) continue;
    ConstantBufferRecord* found = records_[i];
    if (found != nullptr && data != nullptr) {
      memcpy(found->shadow, data, size);
      found->dirty = true;
    }
    return found;
  }
  // Room in both lists first, so that a failure leaves them in step.
  if (!keys_.ReserveElements(keys_.size + 1) || !records_.ReserveElements(records_.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "Direct3D 11: out of memory for the constant-buffer list");
    return nullptr;
  }
  auto* record = static_cast<ConstantBufferRecord*>(ENGINE_ALLOCATE(sizeof(ConstantBufferRecord), kMemoryTagRecords));
  // Size 0 gets no shadow and so takes the refusal path below.
  uint8_t* shadow = size > 0 ? static_cast<uint8_t*>(ENGINE_ALLOCATE_ALIGNED(size, 32, kMemoryTagShadows)) : nullptr;
  if (record == nullptr || shadow == nullptr) {
    // Refused with nothing changed: a later request tries again.
    if (record != nullptr) ENGINE_FREE(record, kMemoryTagRecords);
    if (shadow != nullptr) ENGINE_FREE(shadow, kMemoryTagShadows);
    ENGINE_REPORT(kReportMemoryError, "Direct3D 11: out of memory for constant buffer %u of %u bytes", nameId, size);
    return nullptr;
  }
  ID3D11Buffer* buffer = nullptr;
  // Dynamic usage with CPU write access is what lets Commit map with WRITE_DISCARD. Direct3D 11
  // also wants a multiple of 16 bytes: 112 is accepted, 100 is refused.
  const D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  const HRESULT result = GetD3D11Device()->CreateBuffer(&desc, nullptr, &buffer);
  if (!Succeeded(result) || buffer == nullptr) {
    ENGINE_REPORT(kReportError, "Direct3D 11: constant buffer %u of %u bytes cannot be made (0x%08x)", nameId, size,
                  static_cast<uint32_t>(result));
    ENGINE_FREE(record, kMemoryTagRecords);
    ENGINE_FREE(shadow, kMemoryTagShadows);
    // Kept under its key as no buffer, so that the device's refusal is reported once.
    keys_.PushBack(key);
    records_.PushBack(nullptr);
    return nullptr;
  }
  // The record is raw memory on which no constructor ran, so a field added to the struct needs its
  // first value here. Slot -1 means not bound, and dirty starts true because the buffer was
  // created without contents.
  for (int32_t& slot : record->stageSlot) slot = -1;
  record->stageMask = 0;
  record->dirty = true;
  record->shadow = shadow;
  record->buffer = buffer;
  record->size = size;
  record->variant[0] = nullptr;
  record->variant[1] = nullptr;
  if (data != nullptr) {
    memcpy(shadow, data, size);
  } else {
    memset(shadow, 0, size);
  }
  char name[48];
  snprintf(name, sizeof name, "ConstantBuffer %u %u", nameId, size);
  SetDebugObjectName(buffer, name);
  keys_.PushBack(key);
  records_.PushBack(record);
  return record;
}

bool ConstantBufferManager::UpdateRange(uint64_t key, uint32_t offset, const void* data, uint32_t length) {
  ConstantBufferRecord* record = Find(key);
  if (record == nullptr) {
    ENGINE_ERROR("Direct3D 11: no constant buffer with key 0x%llx", static_cast<unsigned long long>(key));
    return false;
  }
  if (!Fits(record->size, offset, length)) {
    ENGINE_ERROR("Direct3D 11: %u bytes at offset %u do not fit a constant buffer of %u bytes", length, offset,
                 record->size);
    return false;
  }
  // A write of equal bytes costs no upload; dirty is only ever raised here, never lowered.
  if (CopyWhenDifferent(record->shadow + offset, data, length)) record->dirty = true;
  return true;
}

void ConstantBufferManager::SetData(ConstantBufferRecord* record, const void* data) {
  // The data must cover the record's full size. Unlike UpdateRange, this marks the buffer dirty
  // even when nothing changed.
  if (record == nullptr || data == nullptr) return;
  memcpy(record->shadow, data, record->size);
  record->dirty = true;
}

ConstantBufferRecord* ConstantBufferManager::SetStageSlot(uint32_t nameId, int32_t stage, int32_t slot, uint32_t size) {
  ConstantBufferRecord* record = Find(MakeConstantBufferKey(nameId, size));
  // A negative slot makes the call a plain lookup that leaves the recorded slots alone.
  if (record == nullptr || slot < 0) return record;
  if (stage < 0 || stage >= kD3D11ConstantBufferStages || slot >= kD3D11ConstantBufferSlots) {
    ENGINE_ERROR("Direct3D 11: constant-buffer stage %d slot %d does not exist", stage, slot);
    return nullptr;
  }
  record->stageSlot[stage] = slot;
  record->stageMask |= 1u << stage;
  return record;
}

void ConstantBufferManager::ClearStageSlots(int32_t stage) {
  if (stage < 0 || stage >= kD3D11ConstantBufferStages) return;
  for (ConstantBufferRecord* record : records_) {
    if (record == nullptr) continue;
    // Slot and mask bit change together, since Commit skips by the mask but binds by the slot. The
    // context keeps what it has bound.
    record->stageSlot[stage] = -1;
    record->stageMask &= ~(1u << stage);
  }
}

bool ConstantBufferManager::LinkVariants(uint32_t idEye0, uint32_t idEye1, uint32_t idTarget, uint32_t size) {
  ConstantBufferRecord* target = Find(MakeConstantBufferKey(idTarget, size));
  if (target == nullptr) {
    ENGINE_ERROR("Direct3D 11: no constant buffer %u of %u bytes to link variants to", idTarget, size);
    return false;
  }
  // An eye buffer that is not found is stored as null, and Commit then uses the target's own
  // buffer for that eye.
  target->variant[0] = Find(MakeConstantBufferKey(idEye0, size));
  target->variant[1] = Find(MakeConstantBufferKey(idEye1, size));
  return true;
}

void ConstantBufferManager::Commit(const DynamicArray<ConstantBufferRecord*>& list, int32_t variant, bool skipShared) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  for (ConstantBufferRecord* q : list) {
    if (q == nullptr) continue;
    // q supplies the slots and the mask, r the contents and the buffer, so a variant is bound
    // where its target says and needs no slots of its own.
    ConstantBufferRecord* r = q;
    if (variant != 2) {
      // Equal variants mean nothing differs between the eyes. This also holds for a record never
      // linked, where both are null.
      if (skipShared && q->variant[0] == q->variant[1]) continue;
      if (variant >= 0 && variant < 2 && q->variant[variant] != nullptr) r = q->variant[variant];
    }
    if (q->stageMask == 0) continue;
    if (r->dirty) {
      D3D11_MAPPED_SUBRESOURCE mapped{};
      const HRESULT result = context->Map(r->buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
      if (Succeeded(result)) {
        memcpy(mapped.pData, r->shadow, r->size);
        context->Unmap(r->buffer, 0);
        r->dirty = false;
      } else {
        // Kept dirty: the next commit uploads it.
        LogFormatted("Direct3D 11: mapping a constant buffer of %u bytes failed (0x%08x)\n", r->size,
                     static_cast<uint32_t>(result));
      }
    }
    for (int32_t stage = 1; stage < kD3D11ConstantBufferStages; ++stage) {
      const int32_t slot = q->stageSlot[stage];
      if (slot < 0) continue;
      // A discarding map keeps the same buffer object, so a buffer that was just uploaded needs no
      // new bind.
      if (boundCache_[stage][slot] == r->buffer) continue;
      SetConstantBuffer(context, stage, static_cast<uint32_t>(slot), r->buffer);
      boundCache_[stage][slot] = r->buffer;
    }
  }
}

void ConstantBufferManager::ForgetBindings() { memset(boundCache_, 0, sizeof boundCache_); }

void ConstantBufferManager::Reset() {
  // The cache holds plain pointers without references. Left in place, a new buffer created at an
  // old address would pass for bound and be skipped.
  ForgetBindings();
  for (ConstantBufferRecord* record : records_) {
    if (record == nullptr) continue;
    ENGINE_FREE(record->shadow, kMemoryTagShadows);
    ReleaseAndClear(record->buffer);
    ENGINE_FREE(record, kMemoryTagRecords);
  }
  // Record pointers handed out earlier dangle from here on; callers must fetch them again through
  // FindOrCreate.
  keys_.FreeStorage();
  records_.FreeStorage();
  keys_.size = 0;
  records_.size = 0;
  keys_.capacity = 0;
  records_.capacity = 0;
}
