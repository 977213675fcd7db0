/*
 * Keeps the list of child systems that a particle system triggers on birth, collision or death,
 * and fires the birth children along the life of each particle. Transfer fills the list, turning
 * the six single references of version 1 into entries. CollectActiveSystems resolves the ids to
 * live components, sorts them by kind and drops duplicates. EmitFromLivingParticles works instead
 * from the birth entries already placed in the state's update lists. A list with one entry that
 * names no live object stands for an empty one.
 */
#include "particles/modules/sub_emitter_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_state.h"
#include "particles/particle_constants.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

const char* const SubEmitterReference::kTransferTypeName = "SubEmitterReference";
const char* const SubEmitterModule::kTransferTypeName = "SubEmitterModule";

namespace {

// Version 1's six single references, two per kind.
constexpr int32_t kSingleReferenceCount = 6;
constexpr const char* kSingleReferenceNames[kSingleReferenceCount] = {"birth0",     "birth1", "collision0",
                                                                      "collision1", "death0", "death1"};

// Up to this many bytes of resolved entries live on the stack.
constexpr size_t kResolvedStackBytes = 1999;

// The entry pointer refers into the module's own list, so that list must not grow or shrink while
// these are in use.
struct ResolvedEntry {
  const SubEmitterReference* entry;
  ParticleEffectComponent* child;
};

bool NamesLiveObject(GlobalObjectId id) { return id != 0 && ResolveObjectReference(&id) != nullptr; }

}  // namespace

template <class Archive>
void SubEmitterReference::Transfer(Archive& archive) {
  archive.TransferReference(system, "system");
  // A reference remapper needs only the object id; the kind and the flags hold no references.
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(kind, "kind");
    archive.Transfer(inheritFlags, "properties");
  }
}

SubEmitterModule::SubEmitterModule() : PendingParticleModule(kParticleSlotSubEmitter) {
  // The tag is set before ResetDefaults, whose PushBack may already allocate under it.
  entries.tag = kMemoryTagParticles;
  ResetDefaults();
}

SubEmitterModule::~SubEmitterModule() { entries.FreeStorage(); }

void SubEmitterModule::ResetDefaults() {
  enabled = false;
  entries.Clear();
  // One blank entry is kept as a placeholder, which AddEntry later overwrites.
  if (entries.PushBack(SubEmitterReference{}) == nullptr) ENGINE_ERROR("particles: no memory for a sub-emitter entry");
}

template <class Archive>
void SubEmitterModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(1)) {
      GlobalObjectId ids[kSingleReferenceCount] = {};
      for (int32_t i = 0; i < kSingleReferenceCount; ++i) archive.TransferReference(ids[i], kSingleReferenceNames[i]);
      entries.Clear();
      for (int32_t i = 0; i < kSingleReferenceCount; ++i) {
        // Two names belong to each kind, so i / 2 gives it: i = 3 (collision1) gives 1. Empty
        // references are skipped and inherit flags start at 0, as version 1 had none to read.
        if (ids[i] != 0 && entries.PushBack(SubEmitterReference{ids[i], i / 2, 0}) == nullptr) {
          ENGINE_ERROR("particles: no memory for sub-emitter entry %zu", entries.size + 1);
        }
      }
      // Old data without a single reference still ends with the placeholder entry, as after
      // ResetDefaults.
      if (entries.size == 0 && entries.PushBack(SubEmitterReference{}) == nullptr) {
        ENGINE_ERROR("particles: no memory for a sub-emitter entry");
      }
      return;
    }
  }
  TransferArrayField(entries, "entries", archive);
}
ENGINE_INSTANTIATE_TRANSFERS(SubEmitterModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SubEmitterModule)

void SubEmitterModule::RemapReferences(ReferenceRemapper& remapper) {
  for (SubEmitterReference& entry : entries) remapper.RemapReference(entry.system);
}

void SubEmitterModule::ValidateAfterLoad() {}

// The cast relies on this slot holding a SubEmitterModule.
SubEmitterModule* SubEmittersOf(ParticleEffectComponent& system) {
  return static_cast<SubEmitterModule*>(system.ModuleAt(kParticleSlotSubEmitter));
}

// Only a lone entry is checked for a live object. With two or more the plain size is returned, so
// three entries of which one is dead count as 3.
int32_t SubEmitterModule::CountLiveReferences() const {
  if (entries.size == 1 && !NamesLiveObject(entries.data[0].system)) return 0;
  return static_cast<int32_t>(entries.size);
}

bool SubEmitterModule::AddEntry(GlobalObjectId system, int32_t kind, int32_t inheritFlags) {
  if (entries.size == 1 && !NamesLiveObject(entries.data[0].system)) {
    entries.data[0] = SubEmitterReference{system, kind, inheritFlags};
    return true;
  }
  if (entries.PushBack(SubEmitterReference{system, kind, inheritFlags}) == nullptr) {
    ENGINE_ERROR("particles: no memory for sub-emitter entry %zu", entries.size + 1);
    return false;
  }
  return true;
}

void SubEmitterModule::RemoveEntry(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= entries.size) return;
  // Later entries move down one place, so the order is kept but their indices change.
  for (size_t i = static_cast<size_t>(index); i + 1 < entries.size; ++i) entries.data[i] = entries.data[i + 1];
  --entries.size;
}

// n counts from 0 among the entries of this kind that have an id; blank ones do not use up a
// number. With birth ids 5, 0 and 8, n = 1 gives 8. Returns 0 when there is no such entry.
GlobalObjectId SubEmitterModule::GetSystem(int32_t kind, int32_t n) const {
  for (const SubEmitterReference& entry : entries) {
    if (entry.kind != kind || entry.system == 0) continue;
    if (n-- == 0) return entry.system;
  }
  return 0;
}

void SubEmitterModule::SetSystem(int32_t kind, int32_t n, GlobalObjectId system) {
  for (SubEmitterReference& entry : entries) {
    if (entry.kind != kind || entry.system == 0) continue;
    if (n-- == 0) {
      entry.system = system;
      return;
    }
  }
  // Reached when fewer than n + 1 entries match. The new one goes to the end whatever n was, so no
  // gap is left.
  if (entries.PushBack(SubEmitterReference{system, kind, 0}) == nullptr) {
    ENGINE_ERROR("particles: no memory for sub-emitter entry %zu", entries.size + 1);
  }
}

// Fills systems grouped by kind, with the number per kind in kindCounts, so a caller can find each
// group by adding up the counts before it. Both arrays must have room for capacity items.
int32_t SubEmitterModule::CollectActiveSystems(const ParticleEffectComponent& parent,
                                               ParticleEffectComponent** systems, int32_t* inheritFlags,
                                               int32_t capacity, int32_t kindCounts[kSubEmitterKindCount]) const {
  for (int32_t kind = 0; kind < kSubEmitterKindCount; ++kind) kindCounts[kind] = 0;
  if (!enabled || entries.size == 0) return 0;
  // With eight-byte pointers an entry takes 16 bytes, so 1999 / 16 = 124 entries fit on the stack;
  // longer lists use temporary memory.
  ResolvedEntry onStack[kResolvedStackBytes / sizeof(ResolvedEntry)];
  ResolvedEntry* live = onStack;
  if (entries.size > sizeof(onStack) / sizeof(onStack[0])) {
    live = static_cast<ResolvedEntry*>(AllocateParticleMemory(sizeof(ResolvedEntry) * entries.size,
                                                              kMemoryTagParticleTemporary, 16, __FILE__, __LINE__));
    if (live == nullptr) {
      ENGINE_ERROR("particles: no memory to resolve %zu sub-emitter entries", entries.size);
      return 0;
    }
  }
  size_t count = 0;
  for (const SubEmitterReference& entry : entries) {
    // The kind later indexes kindCounts, so values out of range must be dropped here.
    if (entry.kind < kSubEmitterBirth || entry.kind > kSubEmitterDeath) continue;
    ParticleEffectComponent* child = ResolveLiveSubEmitter(entry.system);
    // The parent itself is left out, so a system cannot become its own child.
    if (child != nullptr && child != &parent) live[count++] = ResolvedEntry{&entry, child};
  }
  // Sorting brings equal kind and id pairs together for the duplicate test below. Being stable, it
  // keeps list order among them, so the flags of the earliest entry win.
  std::stable_sort(live, live + count, [](const ResolvedEntry& a, const ResolvedEntry& b) {
    if (a.entry->kind != b.entry->kind) return a.entry->kind < b.entry->kind;
    return a.entry->system < b.entry->system;
  });
  int32_t total = 0;
  for (size_t i = 0; i < count && total < capacity; ++i) {
    const SubEmitterReference& entry = *live[i].entry;
    // Birth 7, death 9, birth 7 sorts to birth 7, birth 7, death 9. The second birth is skipped,
    // giving two systems with one birth and one death counted.
    if (i > 0 && live[i - 1].entry->kind == entry.kind && live[i - 1].entry->system == entry.system) continue;
    systems[total] = live[i].child;
    if (inheritFlags != nullptr) inheritFlags[total] = entry.inheritFlags;
    ++total;
    ++kindCounts[entry.kind];
  }
  if (live != onStack) FreeParticleMemory(live, kMemoryTagParticleTemporary);
  return total;
}

void SubEmitterModule::EmitFromLivingParticles(const CoreSettingsModule& main, ParticleEffectState& state,
                                               ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4) {
  if (first >= end) return;
  const ParticleUpdateLists& lists = state.updateLists;
  // The lanes of dt4 are the steps of the particles of each group of four from first: one value in
  // the update's pass, each particle's own age in the spawn step.
  alignas(16) float steps[4];
  _mm_store_ps(steps, dt4);
  for (int32_t g = 0; g < lists.birthCount; ++g) {
    const SubEmitterEntry& entry = lists.birthEntries[g];
    const float windowStart = entry.childStartDelay;
    const float window = entry.childCycleLength;
    const float rate = entry.emission.ratePerSecond.scalar + entry.emission.ratePerDistance.scalar;
    // The first two children keep each particle's remainder in a custom stream.
    ParticleWordStream* remainders = g < buffer.customStreamCount ? &buffer.customStream[g] : nullptr;
    for (int32_t i = first; i < end; ++i) {
      // Dividing by the inverse lifetime turns the normalised age into time since birth; c is then
      // the time since the child's start delay. With a delay of 0.5 and a cycle of 2, an age of
      // 1.25 gives c = 0.75, inside the window.
      const float c = buffer.normalizedAge.data[i] * kNormalizedAgeFactor / buffer.inverseLifetime.data[i] -
                      windowStart;
      if (!(c >= kWindowLead && c < window)) continue;
      const float r = rate * c;
      SpawnRateAccumulator accumulator;
      accumulator.interval = 0.0f;
      // The fraction of emission already due, for children without a stream: a rate of 10 at c =
      // 0.25 gives 2.5, so the carry is 0.5.
      accumulator.carry = r - std::floor(r);
      // The stream holds words, so the float's bits are copied unchanged; a numeric conversion
      // would lose the fraction.
      if (remainders != nullptr) std::memcpy(&accumulator.carry, remainders->data + i, sizeof(float));
      SeedParticleRandom(accumulator.random, state.emission.random[0]);
      // The lane is counted from first, not from 0: particle first + 5 uses lane 1.
      TriggerSubEmitter(accumulator, entry, main, state, buffer, kSubEmitterBirth, g, i, c, steps[(i - first) & 3],
                        window);
      // Stored after the trigger, so that the next step goes on from the remainder it left.
      if (remainders != nullptr) std::memcpy(remainders->data + i, &accumulator.carry, sizeof(float));
    }
  }
}
