// The sub-emitter module (slot 20): the list of other particle systems that emit from this one's
// particles, at their birth (while the parent particle lives, within the child's emission window),
// at a collision or at their death. Each entry names the child's particle component, its kind and
// the values the child inherits. The core builds its per-update child lists from the live entries,
// each child once per kind; the list operations are what the script bindings call.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/archive_types.h"
#include "objects/core/object_ids.h"
#include "particles/core/particle_module_slots.h"
#include "particles/core/sub_emitters.h"
#include "particles/modules/module_constants.h"

class ParticleEffectComponent;
struct CoreSettingsModule;
struct ParticleEffectState;

struct SubEmitterReference {
  static const char* const kTransferTypeName;
  GlobalObjectId system = 0;  // the child's particle component; 0 none
  int32_t kind = kSubEmitterBirth;
  int32_t inheritFlags = 0;  // kInheritColor, kInheritSize, kInheritRotation
  template <class Archive>
  void Transfer(Archive& archive);
};

class SubEmitterModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = kSubEmitterModuleVersion;

  SubEmitterModule();
  ~SubEmitterModule() override;
  SubEmitterModule(const SubEmitterModule&) = delete;
  SubEmitterModule& operator=(const SubEmitterModule&) = delete;

  DynamicArray<SubEmitterReference> entries;  // by default one empty entry

  // Disabled, with exactly one empty entry.
  void ResetDefaults();
  // Version 1 stored six single references, two per kind (birth, collision, death).
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // The entry count, or 0 for the lone entry that names no live object.
  int32_t CountLiveReferences() const;
  // Appends {system, kind, inheritFlags}, replacing a lone entry that names no live object. False
  // (reported, nothing changed) when the list cannot grow.
  bool AddEntry(GlobalObjectId system, int32_t kind, int32_t inheritFlags);
  // Removes entry index (0 <= index < size): the later entries move down one place.
  void RemoveEntry(int32_t index);
  // The system of the n-th entry of kind that names one (array order); 0 when there is none.
  GlobalObjectId GetSystem(int32_t kind, int32_t n) const;
  // Gives that entry the system, or appends {system, kind, 0} when there is none.
  void SetSystem(int32_t kind, int32_t n, GlobalObjectId system);
  // The live children (resolved, on an active entity, not the parent) sorted by kind and then id,
  // each child once per kind, at most capacity; kindCounts per kind. All 0 while disabled. Returns
  // the total.
  int32_t CollectActiveSystems(const ParticleEffectComponent& parent, ParticleEffectComponent** systems,
                               int32_t* inheritFlags, int32_t capacity,
                               int32_t kindCounts[kSubEmitterKindCount]) const;

  // The birth pass: every living particle in [first, end) inside a birth child's window emits for
  // it over its step. dt4 holds the steps of the lanes of each group of four counted from first.
  static void EmitFromLivingParticles(const CoreSettingsModule& main, ParticleEffectState& state,
                                      ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4);
};

// The sub-emitter module of system (slot 20); null when the system could not make it.
// entry point for tests' checks: a system's sub-emitter module; game reaches it through the module slot.
SubEmitterModule* SubEmittersOf(ParticleEffectComponent& system);
