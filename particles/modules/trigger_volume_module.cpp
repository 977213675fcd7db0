/*
 * Works out which particles touch a collider in a step and carries out the configured reactions.
 * Run resolves the colliders, has BuildGroups lay the particles out in groups of four with start,
 * end and radius, lets the 3D and then the 2D physics world answer, and folds both answers into
 * one packed word per particle. The reactions are passes over those words. The buffer's inside
 * bits carry the state from one run to the next, so enter and exit reactions must read them before
 * they are overwritten. A kill only sets the particle's age, so the particle indices stay valid
 * throughout the run.
 */
#include "particles/modules/trigger_volume_module.h"

#include <algorithm>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/particle_query_records.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "physics/colliders/collision_component.h"
#include "physics/queries/particle_collision.h"
#include "serialization/archives/archives.h"

const char* const TriggerVolumeModule::kTransferTypeName = "TriggerVolumeModule";

namespace {

constexpr const char* kColliderNames[kTriggerColliderSlots] = {"collider0", "collider1", "collider2",
                                                               "collider3", "collider4", "collider5"};

// Four particles per group from first on; lanes past the end repeat the group's first lane.
bool BuildGroups(const CoreSettingsModule& main, const ParticleEffectState& state, const ParticleBuffer& buffer,
                 int32_t first, float dt, float radiusFactor, ParticleBlock<ParticleGroupWithResults>& block) {
  const int32_t count = buffer.Count();
  // Rounds up: 5 particles make 2 groups, the second with one real lane and three copies of it.
  // The caller must pass first < count, and on success it owns the memory placed in block.
  const uint32_t groups = static_cast<uint32_t>((count - first + 3) / 4);
  auto* memory = static_cast<ParticleGroupWithResults*>(AllocateParticleMemory(
      sizeof(ParticleGroupWithResults) * groups, kMemoryTagParticleTemporary, 16, __FILE__, __LINE__));
  if (memory == nullptr) {
    ENGINE_ERROR("particles: no memory to test %d particles against their trigger colliders", count - first);
    return false;
  }
  const bool local = main.particleSpace != kWorldSpace;
  for (uint32_t g = 0; g < groups; ++g) {
    ParticleGroupWithResults& group = memory[g];
    for (int32_t k = 0; k < 4; ++k) {
      int32_t i = first + static_cast<int32_t>(4 * g) + k;
      if (i >= count) i = first + static_cast<int32_t>(4 * g);
      Float3 end{buffer.positionX[i], buffer.positionY[i], buffer.positionZ[i]};
      // The start is where the particle was one step earlier, found by going back along its own
      // velocity plus the one the modules added, so the group describes the path of the step and
      // not just its end.
      Float3 start{end.x - (buffer.velocityX[i] + buffer.moduleVelocityX[i]) * dt,
                   end.y - (buffer.velocityY[i] + buffer.moduleVelocityY[i]) * dt,
                   end.z - (buffer.velocityZ[i] + buffer.moduleVelocityZ[i]) * dt};
      // Both ends of the path are moved to world space here, because the physics worlds compare
      // them with colliders placed there.
      if (local) {
        start = state.localToWorld.MultiplyPoint3(start);
        end = state.localToWorld.MultiplyPoint3(end);
      }
      float size = buffer.sizeX[i];
      if (buffer.has3DSize) size = std::max({size, buffer.sizeY[i], buffer.sizeZ[i]});
      group.index[k] = i;
      group.x[k] = start.x;
      group.y[k] = start.y;
      group.z[k] = start.z;
      group.nextX[k] = end.x;
      group.nextY[k] = end.y;
      group.nextZ[k] = end.z;
      group.radius[k] = size * radiusFactor * kSizeToRadius;
      // The gather step in Run reads this lane even if a physics world leaves it untouched, so it
      // must start at 0.
      group.result[k] = 0;
    }
  }
  block.groups = memory;
  block.groupCount = groups;
  return true;
}

void Append(ParticleBuffer& buffer, int32_t list, int32_t particle) {
  // A failed append is reported and loses this one entry; the run goes on.
  if (buffer.eventLists[list].PushBack(particle) == nullptr) {
    ENGINE_ERROR("particles: no memory to record particle %d in trigger list %d", particle, list);
  }
}

void Kill(ParticleBuffer& buffer, int32_t particle) { buffer.normalizedAge[particle] = kTriggerKillAge; }

}  // namespace

TriggerVolumeModule::TriggerVolumeModule() : PendingParticleModule(kParticleSlotTrigger) { ResetDefaults(); }

void TriggerVolumeModule::ResetDefaults() {
  enabled = false;
  insideAction = kTriggerKill;
  outsideAction = enterAction = exitAction = kTriggerIgnore;
  sizeToRadiusFactor = 1.0f;
  std::fill(std::begin(colliders), std::end(colliders), GlobalObjectId{0});
}

template <class Archive>
void TriggerVolumeModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  // The references are visited for every archive kind, the remapper included; the remaining fields
  // hold none and are skipped for it.
  for (int32_t i = 0; i < kTriggerColliderSlots; ++i) archive.TransferReference(colliders[i], kColliderNames[i]);
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(insideAction, "insideAction");
    archive.Transfer(outsideAction, "outsideAction");
    archive.Transfer(enterAction, "enterAction");
    archive.Transfer(exitAction, "exitAction");
    archive.Transfer(sizeToRadiusFactor, "sizeToRadiusFactor");
  }
}
ENGINE_INSTANTIATE_TRANSFERS(TriggerVolumeModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(TriggerVolumeModule)

void TriggerVolumeModule::RemapReferences(ReferenceRemapper& remapper) {
  for (GlobalObjectId& collider : colliders) remapper.RemapReference(collider);
}

void TriggerVolumeModule::ValidateAfterLoad() {
  // The negated test replaces NaN as well as values that are too small.
  if (!(sizeToRadiusFactor >= kMinSizeToRadiusFactor)) sizeToRadiusFactor = kMinSizeToRadiusFactor;
}

bool TriggerVolumeModule::NeedsInsideBits() const {
  // Killing on entry is absent because Run then kills every particle inside, whether or not it was
  // inside before, and so needs no earlier state.
  return enterAction == kTriggerCallback || exitAction == kTriggerCallback || exitAction == kTriggerKill;
}

// The array out needs room for kTriggerColliderSlots entries. Found colliders are packed to the
// front, so an unused slot leaves no gap.
int32_t TriggerVolumeModule::Resolve3DColliders(CollisionComponent** out) const {
  if (GetPhysics3DAuxiliaryInterface() == nullptr) return 0;
  int32_t found = 0;
  for (GlobalObjectId id : colliders) {
    // Runs on the update's worker: only objects already loaded, looked up under the table's lock.
    Entity* entity = GetEntityOfObject(FindRegisteredObjectById(id));
    if (entity == nullptr) continue;
    if (Component* collider = FindComponentOfType(entity, &CollisionComponent::typeInfo)) {
      out[found++] = static_cast<CollisionComponent*>(collider);
    }
  }
  return found;
}

int32_t TriggerVolumeModule::Resolve2DColliders(CollisionComponent2D** out) const {
  Physics2DModuleInterface* physics = GetPhysics2DModuleInterface();
  return physics != nullptr ? physics->ResolveColliderIds(colliders, out, kTriggerColliderSlots) : 0;
}

void TriggerVolumeModule::Run(const CoreSettingsModule& main, const ParticleEffectState& state,
                              ParticleBuffer& buffer, int32_t first, __m128 dt4) const {
  // Cleared ahead of the early returns, so that indices from an earlier run cannot linger. The
  // entered and exited lists are not cleared here; this function only appends to them.
  buffer.eventLists[kTriggerListInside].Clear();
  buffer.eventLists[kTriggerListOutside].Clear();
  const int32_t count = buffer.Count();
  if (first >= count) return;
  if (insideAction == kTriggerIgnore && outsideAction == kTriggerIgnore && enterAction == kTriggerIgnore &&
      exitAction == kTriggerIgnore) {
    return;
  }
  const bool tracking = NeedsInsideBits();
  buffer.SetScriptBitArrayEnabled(tracking);
  // When the bit array does not cover all particles, wasInside answers false throughout: each
  // particle found inside then counts as entered, and none as having left.
  const bool bits = tracking && buffer.eventBits.bitCount >= static_cast<uint32_t>(count);
  auto wasInside = [&](int32_t i) { return bits && buffer.eventBits.Test(static_cast<uint32_t>(i)); };

  CollisionComponent* colliders3D[kTriggerColliderSlots];
  CollisionComponent2D* colliders2D[kTriggerColliderSlots];
  const int32_t count3D = Resolve3DColliders(colliders3D);
  const int32_t count2D = Resolve2DColliders(colliders2D);
  if (count3D == 0 && count2D == 0) {
    // Nothing to be inside of: those inside before have left.
    for (int32_t i = 0; i < count && bits; ++i) {
      // This walk starts at particle 0 and not at first, matching the clearing of the whole bit
      // array below. The outside reactions do not run on this path.
      if (!wasInside(i)) continue;
      if (exitAction == kTriggerCallback) Append(buffer, kTriggerListExited, i);
      if (exitAction == kTriggerKill) Kill(buffer, i);
    }
    if (bits) std::memset(buffer.eventBits.words, 0, sizeof(uint32_t) * buffer.eventBits.wordCount);
    return;
  }

  ParticleBlock<ParticleGroupWithResults> block{nullptr, 0};
  if (!BuildGroups(main, state, buffer, first, _mm_cvtss_f32(dt4), sizeToRadiusFactor, block)) return;
  const int32_t n = count - first;
  auto* words = static_cast<uint32_t*>(
      AllocateParticleMemory(sizeof(uint32_t) * static_cast<size_t>(n), kMemoryTagParticleTemporary, 16, __FILE__,
                             __LINE__));
  if (words == nullptr) {
    ENGINE_ERROR("particles: no memory for the trigger results of %d particles", n);
    FreeParticleMemory(block.groups, kMemoryTagParticleTemporary);
    return;
  }
  // Each word packs the particle index above one inside bit: particle 5 starts as 10, becomes 11
  // when a collider holds it, and 11 >> 1 gives 5 back.
  for (int32_t j = 0; j < n; ++j) words[j] = static_cast<uint32_t>(first + j) * 2u;
  // Each world writes the result words: the two answers are gathered one after the other.
  auto gather = [&] {
    for (int32_t j = 0; j < n; ++j) {
      // Lane j % 4 of group j / 4 belongs to particle first + j; the padding lanes lie past n and
      // are not read. OR-ing means that a hit in either world counts as inside, and clearing the
      // result lets the second world start from 0.
      ParticleGroupWithResults& group = block.groups[j / 4];
      words[j] |= (group.result[j % 4] & 1) != 0 ? 1u : 0u;
      group.result[j % 4] = 0;
    }
  };
  // A count above 0 also proves that the interface exists, since the resolve functions return 0
  // without it. That is why the pointer is used without a test.
  if (count3D > 0) {
    GetPhysics3DAuxiliaryInterface()->FindParticlesTouchingColliders(block, colliders3D,
                                                                     static_cast<uint32_t>(count3D));
    gather();
  }
  if (count2D > 0) {
    GetPhysics2DModuleInterface()->TestParticlesInColliders(block, colliders2D, count2D);
    gather();
  }
  FreeParticleMemory(block.groups, kMemoryTagParticleTemporary);

  // The reactions in their fixed order, each one pass over the packed words.
  auto each = [&](auto&& f) {
    for (int32_t j = 0; j < n; ++j) f(static_cast<int32_t>(words[j] >> 1), (words[j] & 1u) != 0);
  };
  // The lists are filled before the kill rules for inside and outside run, so a particle killed by
  // one of those can still be reported in the same run.
  if (insideAction == kTriggerCallback) {
    each([&](int32_t i, bool inside) { if (inside) Append(buffer, kTriggerListInside, i); });
  }
  if (outsideAction == kTriggerCallback) {
    each([&](int32_t i, bool inside) { if (!inside) Append(buffer, kTriggerListOutside, i); });
  }
  if (enterAction == kTriggerCallback) {
    each([&](int32_t i, bool inside) { if (inside && !wasInside(i)) Append(buffer, kTriggerListEntered, i); });
  }
  if (exitAction == kTriggerCallback) {
    each([&](int32_t i, bool inside) { if (!inside && wasInside(i)) Append(buffer, kTriggerListExited, i); });
  }
  if (exitAction == kTriggerKill) {
    each([&](int32_t i, bool inside) { if (!inside && wasInside(i)) Kill(buffer, i); });
  }
  // The new state is stored only after the enter and exit passes. Stored earlier, it would make
  // wasInside equal to the current answer, and no particle would ever seem to enter or leave.
  // Particles before first keep their bits.
  if (bits) {
    each([&](int32_t i, bool inside) { BitArray::AssignBit(buffer.eventBits[static_cast<uint32_t>(i)], inside); });
  }
  // A kill rule for the inside acts on every particle inside, also those inside before.
  if (insideAction == kTriggerKill || enterAction == kTriggerKill) {
    each([&](int32_t i, bool inside) { if (inside) Kill(buffer, i); });
  }
  if (outsideAction == kTriggerKill) {
    each([&](int32_t i, bool inside) { if (!inside) Kill(buffer, i); });
  }
  FreeParticleMemory(words, kMemoryTagParticleTemporary);
}
