/*
 * Chooses the compiled variant that answers a keyword set, builds its device program when it is
 * first needed, and caches the answer. A request first probes a hash table without taking a lock.
 * On a miss the keyword arrays are scored, the winner's program is made and checked, and the
 * result is stored under the map lock. A variant that turns out invalid puts keyword sets on the
 * failed list, which the next scoring skips. The variant and keyword arrays run in parallel, so
 * one index must mean the same variant in both. Replaced tables stay allocated until the program
 * is destroyed, because a reader may still be probing one.
 */
#include "render/pipeline/shaders/shader_program.h"

#include <xxhash.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {
constexpr MemoryTag kMemoryTagShaderArrays = 68;
constexpr MemoryTag kMemoryTagTemporary = 1;
constexpr MemoryTag kMemoryTagVariantBlob = 68;

RenderDevice* DeviceOrCurrent(RenderDevice* device) { return device != nullptr ? device : GetCurrentOrMainRenderDevice(); }

// Looks only at the current device, without the fallback to the main one that DeviceOrCurrent has,
// so a thread with no current device gets false.
bool IsNullDevice() {
  const RenderDevice* device = GetCurrentRenderDevice();
  return device != nullptr && device->GetRendererKind() == kRendererNull;
}
}  // namespace

uint32_t HashKeywordSet(const ShaderKeywordSet& set) { return XXH32(set.words, sizeof set.words, kKeywordSetHashSeed); }

// Each id gets its own binary search, so the input need not be sorted and repeats are dropped.
// When memory runs out, the ids inserted so far stay and the rest are left out.
void MergeSortedPropertyIds(UsedPropertySet* set, const int32_t* ids, size_t count) {
  if (set == nullptr || count == 0) return;
  SpinWriteHold hold(set->lock);
  for (size_t i = 0; i < count; ++i) {
    // The search starts afresh from begin() for each id, since an insertion shifts the elements
    // and may move the storage.
    int32_t* position = std::lower_bound(set->ids.begin(), set->ids.end(), ids[i]);
    if (position != set->ids.end() && *position == ids[i]) continue;
    if (set->ids.Insert(static_cast<size_t>(position - set->ids.begin()), ids[i]) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "A pass's used property ids cannot grow: out of memory");
      return;
    }
  }
}

// Extra keywords cost far more than missing ones. If A, B and C are requested, a candidate with A
// and B scores 2, one with no keywords scores 0, and one with A, B, C and D scores 3 - 16 = -13,
// so even the empty candidate beats the last.
int32_t FindBestKeywordMatch(const ShaderKeywordSet& requested, const ShaderKeywordSet* candidates,
                             size_t candidateCount, const DynamicArray<ShaderKeywordSet>* failedSets) {
  int32_t best = -1;
  int32_t bestScore = INT32_MIN;
  const bool checkFailed = failedSets != nullptr && failedSets->size > 0;
  for (size_t i = 0; i < candidateCount; ++i) {
    const ShaderKeywordSet& candidate = candidates[i];
    int32_t matched = 0;
    int32_t unrequested = 0;
    for (int w = 0; w < 8; ++w) {
      matched += __builtin_popcount(requested.words[w] & candidate.words[w]);
      unrequested += __builtin_popcount(candidate.words[w] & ~requested.words[w]);
    }
    const int32_t score = matched - kUnrequestedKeywordPenalty * unrequested;
    // The strict comparison keeps the earliest of equal scores. Testing the score first also
    // limits the linear search of the failed sets to candidates that would take the lead.
    if (score <= bestScore) continue;
    if (checkFailed && std::find(failedSets->begin(), failedSets->end(), candidate) != failedSets->end()) continue;
    best = static_cast<int32_t>(i);
    bestScore = score;
  }
  return best;
}

// ---- ShaderVariant ----

ShaderVariant::ShaderVariant(const char* variantName, int32_t type, const uint8_t* bytes, size_t blobSize,
                             UsedPropertySet* used, const ShaderKeywordSet& keywordSet)
    : keywords(keywordSet), programType(type), name(variantName != nullptr ? variantName : ""),
      usedProperties(used) {
  blob.tag = kMemoryTagVariantBlob;
  // If the bytes cannot be reserved, the variant still exists with an empty blob, and
  // CreateDeviceProgram then hands the device an empty program.
  if (blobSize > 0 && bytes != nullptr) {
    if (blob.ReserveElements(blobSize)) {
      std::memcpy(blob.data, bytes, blobSize);
      blob.size = blobSize;
    } else {
      ENGINE_REPORT(kReportMemoryError, "A shader variant's program (%zu bytes) cannot be kept: out of memory", blobSize);
    }
  }
}

// Frees the blob alone. The device program is given up by Release, which Destroy runs before the
// delete.
ShaderVariant::~ShaderVariant() { blob.FreeStorage(); }

bool ShaderVariant::HasValidDeviceProgram() const {
  GpuProgramBindings* program = GetDeviceProgram();
  return program != nullptr && program->IsValid();
}

// Works in three steps: copy the inputs under the read lock, build with no lock held, then publish
// under the write lock. The slow device call therefore blocks no other thread. The copies are
// needed because a thread that publishes first frees the blob and the name while others may still
// be building.
void ShaderVariant::CreateDeviceProgram() {
  DynamicArray<uint8_t, 4> blobCopy;
  blobCopy.tag = kMemoryTagTemporary;
  CoreString nameCopy;
  int32_t type;
  {
    SpinReadHold hold(lock_);
    if (GetDeviceProgram() != nullptr) return;
    type = programType;
    nameCopy = name;
    if (blob.size > 0 && blobCopy.ReserveElements(blob.size)) {
      std::memcpy(blobCopy.data, blob.data, blob.size);
      blobCopy.size = blob.size;
    }
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  GpuProgramBindings* program = device != nullptr ? device->CreateGpuProgram(type, blobCopy, 0) : nullptr;
  blobCopy.FreeStorage();
  if (program != nullptr && program->IsValid()) device->SetGpuProgramName(program, nameCopy.CStr());
  // The slots are filled while the program is still private to this thread, before the store below
  // lets others see it.
  if (program != nullptr) std::memcpy(program->slots, bindings, sizeof bindings);
  bool taken = false;
  {
    SpinWriteHold hold(lock_);
    // Another thread may have published between the two locks, so the pointer is tested again; the
    // loser leaves the variant untouched and destroys its own program after the lock is dropped.
    if (GetDeviceProgram() == nullptr) {
      deviceProgram_.store(program, std::memory_order_release);
      taken = true;
      // A null result skips this block and keeps the blob and name, so a later call can try again.
      // A program that exists but is invalid does enter it and uses up the blob, so it is not
      // rebuilt.
      if (program != nullptr) {
        if (program->reportedParameters != nullptr) {
          DynamicArray<int32_t> ids;
          ids.tag = kMemoryTagTemporary;
          program->reportedParameters->ForEachPropertyId([&ids](int32_t id) { ids.PushBack(id); });
          std::sort(ids.begin(), ids.end());
          MergeSortedPropertyIds(usedProperties, ids.data, ids.size);
          ids.FreeStorage();
          parameters.CopyFrom(*program->reportedParameters);
        }
        // A program that reports no inputs (Vulkan programs learn theirs from the variant's channel
        // pairs) keeps the variant's mask.
        if (program->inputChannelMask != 0) inputChannelMask = program->inputChannelMask;
        blob.FreeStorage();
        blob.size = 0;
        blob.capacity = 0;
        name = "";
      }
    }
  }
  if (!taken && program != nullptr) device->DestroyGpuProgram(program);
}

void ShaderVariant::EnsureDeviceProgram() {
  if (GetDeviceProgram() == nullptr) CreateDeviceProgram();
}

void ShaderVariant::Release(RenderDevice* device) {
  // The exchange hands the pointer to a single caller, so two releases cannot both destroy the
  // same program.
  GpuProgramBindings* program = deviceProgram_.exchange(nullptr, std::memory_order_acq_rel);
  if (program != nullptr) {
    RenderDevice* owner = DeviceOrCurrent(device);
    if (owner != nullptr) {
      owner->DestroyGpuProgram(program);
    } else {
      ENGINE_ERROR("A shader variant's device program outlives every device");
    }
  }
  // With the bytes gone, the variant can no longer rebuild its program from its own data.
  blob.FreeStorage();
  blob.size = 0;
  blob.capacity = 0;
  name = "";
}

void ShaderVariant::Destroy(ShaderVariant* variant, RenderDevice* device) {
  if (variant == nullptr) return;
  variant->Release(device);
  delete variant;
}

// ---- ShaderProgram ----

ShaderProgram::ShaderProgram(int32_t reserveCount, int32_t programStage) : stage(programStage) {
  variants.tag = variantKeywords.tag = failedSets.tag = kMemoryTagShaderArrays;
  // A failed reservation is only reported; AddVariant reserves again as variants arrive.
  if (reserveCount > 0 && !(variants.ReserveElements(static_cast<size_t>(reserveCount)) &&
                            variantKeywords.ReserveElements(static_cast<size_t>(reserveCount)))) {
    ENGINE_REPORT(kReportMemoryError, "Room for %d shader variants cannot be had", reserveCount);
  }
  ResetLookupMap();
}

// Takes no locks, because the last reference is gone. Variants go back through the device when
// there is one and are destroyed directly otherwise.
ShaderProgram::~ShaderProgram() {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  for (ShaderVariant* variant : variants) {
    if (variant == nullptr) continue;
    if (device != nullptr) {
      device->DestroyShaderVariant(variant);
    } else {
      ShaderVariant::Destroy(variant, nullptr);
    }
  }
  failedSets.FreeStorage();
  variantKeywords.FreeStorage();
  variants.FreeStorage();
  // The table in use is the head of this chain or is null, so walking the chain frees it along
  // with the retired ones.
  while (tables_ != nullptr) {
    LookupTable* older = tables_->older;
    FreeTagged(tables_, kMemoryTagShaderArrays);
    tables_ = older;
  }
}

void ShaderProgram::Release() {
  // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
  // acquire-release order makes the other holders' writes visible before the delete.
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// slotCount must be a power of two, since the mask is slotCount - 1: 16 slots give mask 15, and
// hash & 15 picks a slot. The new table is only linked to the older one here; the caller publishes
// it.
ShaderProgram::LookupTable* ShaderProgram::CreateLookupTable(uint32_t slotCount, LookupTable* older) {
  const size_t bytes = sizeof(LookupTable) + sizeof(LookupSlot) * slotCount;
  auto* table = static_cast<LookupTable*>(
      AllocateTagged(bytes, alignof(LookupSlot), kMemoryTagShaderArrays, 0, __FILE__, __LINE__));
  if (table == nullptr) return nullptr;
  table->mask = slotCount - 1;
  table->count = 0;
  table->older = older;
  LookupSlot* slots = table->Slots();
  for (uint32_t i = 0; i < slotCount; ++i) {
    LookupSlot* slot = new (&slots[i]) LookupSlot;
    slot->filled.store(0, std::memory_order_relaxed);
    slot->hash = 0;
    slot->value = nullptr;
  }
  return table;
}

// Probes linearly and wraps: with 16 slots, a collision at slot 15 moves on to slot 0. The loop
// has no other end than a match or an empty slot, so it relies on RememberAnswer keeping at least
// half the slots free. The acquire load of the flag pairs with the release store there, so a
// filled slot's hash, set and value are complete when read.
ShaderProgram::LookupSlot* ShaderProgram::ProbeSlot(LookupTable* table, const ShaderKeywordSet& set, uint32_t hash,
                                                     bool* present) {
  LookupSlot* slots = table->Slots();
  for (uint32_t i = hash & table->mask;; i = (i + 1) & table->mask) {
    LookupSlot& slot = slots[i];
    *present = slot.filled.load(std::memory_order_acquire) != 0;
    if (!*present || (slot.hash == hash && slot.set == set)) return &slot;
  }
}

// Must run under the write side of mapLock_, except in the constructor, where no other thread
// knows the object yet. The old table is kept in the chain rather than freed, since lookups read
// it without a lock.
void ShaderProgram::ResetLookupMap() {
  constexpr uint32_t kFirstSlotCount = 16;
  LookupTable* fresh = CreateLookupTable(kFirstSlotCount, tables_);
  if (fresh == nullptr) {
    // Without a table every look-up misses and is answered again; nothing stale is kept.
    ENGINE_REPORT(kReportMemoryError, "The remembered shader variants cannot be reset: out of memory");
    table_.store(nullptr, std::memory_order_release);
    return;
  }
  tables_ = fresh;
  table_.store(fresh, std::memory_order_release);
}

void ShaderProgram::RememberAnswer(const ShaderKeywordSet& set, uint32_t hash, ShaderVariant* variant) {
  // A relaxed load is enough, because table_ changes only under the lock the caller holds.
  LookupTable* table = table_.load(std::memory_order_relaxed);
  if (table == nullptr) return;
  bool present = false;
  LookupSlot* slot = ProbeSlot(table, set, hash, &present);
  // A second thread that missed at the same time finds the key and keeps the first answer.
  if (present) return;
  // With 16 slots the eighth answer still fits (8 * 2 = 16), and the ninth (18 > 16) moves
  // everything to 32 slots.
  if ((table->count + 1) * 2 > table->mask + 1) {
    // If the larger table cannot be had, the current one stays in use and this answer is worked
    // out again at the next request.
    LookupTable* grown = CreateLookupTable((table->mask + 1) * 2, tables_);
    if (grown == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "A shader variant answer cannot be remembered: out of memory");
      return;
    }
    const LookupSlot* oldSlots = table->Slots();
    // Entries are copied, not moved out, so threads still probing the old table keep finding them.
    // Relaxed stores suffice because the grown table is not yet visible to anyone else.
    for (uint32_t i = 0; i <= table->mask; ++i) {
      const LookupSlot& old = oldSlots[i];
      if (old.filled.load(std::memory_order_relaxed) == 0) continue;
      LookupSlot* moved = ProbeSlot(grown, old.set, old.hash, &present);
      moved->hash = old.hash;
      moved->set = old.set;
      moved->value = old.value;
      moved->filled.store(1, std::memory_order_relaxed);
    }
    grown->count = table->count;
    tables_ = grown;
    table = grown;
    // The earlier slot pointer belongs to the old table, so the place is looked up again in the
    // new one.
    slot = ProbeSlot(table, set, hash, &present);
  }
  slot->hash = hash;
  slot->set = set;
  slot->value = variant;
  // Must come after the three writes above: a reader that sees the flag set trusts the hash, set
  // and value at once.
  slot->filled.store(1, std::memory_order_release);
  ++table->count;
  // The grown table goes out with its new slot already filled.
  table_.store(table, std::memory_order_release);
}

uint32_t ShaderProgram::GetRememberedCount() {
  SpinReadHold hold(mapLock_);
  const LookupTable* table = table_.load(std::memory_order_acquire);
  return table != nullptr ? table->count : 0;
}

ShaderVariant* ShaderProgram::FindVariant(Shader*, ShaderPass*, const ShaderKeywordSet& requested, uint32_t,
                                          ShaderKeywordSet* resolved, int32_t* status) {
  *status = kVariantFound;
  if (passValue == -1 && variants.size == 0) return nullptr;
  const uint32_t hash = HashKeywordSet(requested);
  if (LookupTable* table = table_.load(std::memory_order_acquire)) {
    bool present = false;
    const LookupSlot* slot = ProbeSlot(table, requested, hash, &present);
    // The remembered value may be null, which means that nothing fitted this set; that answer is
    // cached like any other.
    if (present) return slot->value;
  }
  ShaderVariant* variant = FindBestVariant(requested);
  if (variant != nullptr) CheckVariant(variant, requested, resolved, status);
  // A failure is not remembered, so the caller's retry scores again with the failed sets left out
  // and can reach the next best variant.
  if (*status == kVariantFailed) return variant;
  SpinWriteHold hold(mapLock_);
  RememberAnswer(requested, hash, variant);
  return variant;
}

ShaderVariant* ShaderProgram::FindBestVariant(const ShaderKeywordSet& requested) {
  int32_t index;
  {
    // This lock covers failedSets only and is dropped before CheckVariant, which may take its
    // write side.
    SpinReadHold hold(failedLock_);
    index = FindBestKeywordMatch(requested, variantKeywords.data, variantKeywords.size, &failedSets);
  }
  return index >= 0 ? variants[static_cast<size_t>(index)] : nullptr;
}

void ShaderProgram::CheckVariant(ShaderVariant* variant, const ShaderKeywordSet& requested, ShaderKeywordSet* resolved,
                                 int32_t* status) {
  if (variant->GetDeviceProgram() == nullptr) variant->CreateDeviceProgram();
  // On the null device a missing or invalid program counts as success, so nothing is marked as
  // failed there.
  if (variant->HasValidDeviceProgram() || IsNullDevice()) return;
  AddFailedKeywords(requested);
  if (resolved != nullptr) {
    AddFailedKeywords(variant->keywords);
    *resolved = variant->keywords;
  }
  *status = kVariantFailed;
}

// The search and the append share one write hold, so two threads reporting the same set add it
// once.
void ShaderProgram::AddFailedKeywords(const ShaderKeywordSet& set) {
  SpinWriteHold hold(failedLock_);
  if (std::find(failedSets.begin(), failedSets.end(), set) != failedSets.end()) return;
  if (failedSets.PushBack(set) == nullptr) ENGINE_REPORT(kReportMemoryError, "A failed keyword set cannot be kept");
}

void ShaderProgram::AddVariant(ShaderVariant* variant) {
  if (variant == nullptr) return;
  // Set even when the variant is rejected below, which is why IsUsable also asks for a non-empty
  // array.
  loaded = 1;
  GpuProgramBindings* program = variant->GetDeviceProgram();
  // A variant with no device program yet passes this test; CheckVariant builds and judges it on
  // first use.
  if (program != nullptr && !program->IsValid() && !IsNullDevice()) {
    {
      SpinWriteHold hold(failedLock_);
      failedSets.PushBack(variant->keywords);
    }
    ShaderVariant::Destroy(variant, nullptr);
    return;
  }
  // Both arrays grow together (capacity doubles), so that a failure leaves them as they were.
  const size_t needed = variants.size + 1;
  // Capacity 4 with 5 needed grows to 8, while capacity 0 with 1 needed takes exactly 1, because
  // doubling zero gains nothing.
  const size_t grown = variants.Capacity() >= needed         ? variants.Capacity()
                       : variants.Capacity() * 2 > needed ? variants.Capacity() * 2
                                                          : needed;
  if (!variants.ReserveElements(grown) || !variantKeywords.ReserveElements(grown)) {
    ENGINE_REPORT(kReportMemoryError, "A shader variant cannot be added: out of memory");
    ShaderVariant::Destroy(variant, nullptr);
    return;
  }
  variants.PushBack(variant);
  variantKeywords.PushBack(variant->keywords);
}

// The remembered answers go first, since they hold pointers to variants that are about to be
// destroyed.
void ShaderProgram::RemoveVariants(const DynamicArray<ShaderKeywordSet>& sets) {
  {
    SpinWriteHold hold(mapLock_);
    ResetLookupMap();
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  for (const ShaderKeywordSet& set : sets) {
    for (size_t i = 0; i < variants.size;) {
      if (!(variantKeywords[i] == set)) {
        ++i;
        continue;
      }
      ShaderVariant* variant = variants[i];
      if (device != nullptr) {
        device->DestroyShaderVariant(variant);
      } else {
        ShaderVariant::Destroy(variant, nullptr);
      }
      // The last element fills the gap in both arrays and i stays put, so the element moved in is
      // tested too: removing A from A, B, C gives C, B. The changed order can alter which of two
      // equally scored variants wins later.
      variants[i] = variants[variants.size - 1];
      variantKeywords[i] = variantKeywords[variantKeywords.size - 1];
      --variants.size;
      --variantKeywords.size;
    }
  }
}

// Asks for an exact keyword set, not the best match that FindBestVariant would accept.
bool ShaderProgram::HasVariantFor(const DynamicArray<ShaderKeywordSet>& sets) const {
  for (const ShaderKeywordSet& set : sets) {
    if (std::find(variantKeywords.begin(), variantKeywords.end(), set) != variantKeywords.end()) return true;
  }
  return false;
}

// Recomputed from nothing over all keyword sets, testing bits 5 to 7 of the first word. Neither
// AddVariant nor RemoveVariants calls it, so it has to be run after the arrays change.
void ShaderProgram::UpdateInstancingFlag() {
  usesInstancingKeywords = 0;
  for (const ShaderKeywordSet& set : variantKeywords) {
    if ((set.words[0] & 0xE0u) != 0) usesInstancingKeywords = 1;
  }
}
