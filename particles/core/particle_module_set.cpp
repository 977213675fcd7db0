/*
 * Carries a particle component's settings through the archive kinds and puts its modules back to
 * their defaults. One templated path transfers the core settings first and then each filled slot
 * from 2 upward, picking the concrete module type by slot number, so reading and writing share one
 * order. After a read, the same path resets the modules if the reader failed and refreshes the
 * state flags that depend on the settings. Named-field reads finish by moving an old velocity
 * factor into the module that now owns it.
 */
#include "particles/core/particle_module_set.h"

#include "particles/core/particle_effect_component.h"
#include "particles/modules/age_tint_module.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/modules/attached_light_module.h"
#include "particles/modules/axis_curve_force_module.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/emitter_velocity_module.h"
#include "particles/modules/spawn_rate_module.h"
#include "particles/modules/speed_limit_module.h"
#include "particles/modules/speed_tint_module.h"
#include "particles/modules/spin_modules.h"
#include "particles/modules/start_values_module.h"
#include "particles/modules/turbulence_module.h"
#include "particles/modules/wind_response_module.h"
#include "particles/modules/sprite_sheet_module.h"
#include "particles/modules/trail_history_module.h"
#include "particles/modules/trigger_volume_module.h"
#include "particles/modules/sub_emitter_module.h"
#include "serialization/archives/archives.h"

namespace {

// Slots 2 to 22. The slots whose modules come later store their header alone, under these names.
constexpr const char* kStoredNames[] = {
    "StartValuesModule",     "SpawnShapeModule",     "SpawnRateModule",      "SizeByAgeModule",
    "AgeSpinModule",         "AgeTintModule",        "SpriteSheetModule",    "AgeVelocityModule",
    "EmitterVelocityModule", "AxisCurveForceModule", "WindResponseModule",   "SpeedLimitModule",
    "TurbulenceModule",      "SpeedSizeModule",      "SpeedSpinModule",      "SpeedTintModule",
    "CollisionResponseModule", "TriggerVolumeModule", "SubEmitterModule",    "AttachedLightModule",
    "TrailHistoryModule"};
// Guards the count alone: two swapped names would still compile, and would store both modules
// under the wrong names.
static_assert(sizeof(kStoredNames) / sizeof(kStoredNames[0]) == 21);

// A module whose record is its header alone: the header inside a field of the module's name.
template <class Archive>
void TransferHeaderOnly(Archive& archive, ParticleModule& module, const char* name) {
  // Remapping skips the header altogether. The void casts keep the parameters from being reported
  // as unused in that instantiation.
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    (void)archive;
    (void)module;
    (void)name;
  } else {
    TransferFieldNode(archive, name, name, [&] { module.TransferHeader(archive); });
  }
}

// A module record's own transfer, then its post-load step.
template <class Module, class Archive>
void TransferModule(Archive& archive, ParticleModule& module, const char* name) {
  // The cast is unchecked, so the type named in a slot's case must be the type the component
  // really keeps in that slot.
  Module& record = static_cast<Module&>(module);
  archive.Transfer(record, name);
  // Runs for every archive kind, writing and remapping included, so a module's validation has to
  // tolerate being repeated on values that were already validated.
  record.ValidateAfterLoad();
}

}  // namespace

// Slots are numbered from 2 while the table starts at 0: slot 2 reads element 0,
// StartValuesModule, and slot 18 reads element 16, CollisionResponseModule. Slots below 2 or above
// the slot count give null.
const char* ParticleModuleStoredName(int32_t slot) {
  return slot >= 2 && slot <= kParticleModuleSlotCount ? kStoredNames[slot - 2] : nullptr;
}

// Transfers the module in one slot. The archive call needs the concrete type at compile time,
// hence a switch on the slot number rather than a call through the base class. The order of the
// cases has no effect on the data; the stored order comes from the loop in Transfer.
template <class Archive>
void ParticleModuleSet::TransferSlot(Archive& archive, int32_t slot) {
  ParticleModule* module = component_.ModuleAt(slot);
  // An empty slot transfers nothing, not even a header, so no placeholder marks its position in
  // the data.
  if (module == nullptr) return;
  const char* name = ParticleModuleStoredName(slot);
  switch (slot) {
    case kParticleSlotStartValues:
      return TransferModule<StartValuesModule>(archive, *module, name);
    case kParticleSlotSpawnShape:
      return TransferModule<SpawnShapeModule>(archive, *module, name);
    case kParticleSlotSpawnRate:
      return TransferModule<SpawnRateModule>(archive, *module, name);
    case kParticleSlotEmitterVelocity:
      return TransferModule<EmitterVelocityModule>(archive, *module, name);
    case kParticleSlotAgeTint:
      return TransferModule<AgeTintModule>(archive, *module, name);
    case kParticleSlotSpeedTint:
      return TransferModule<SpeedTintModule>(archive, *module, name);
    case kParticleSlotAxisCurveForce:
      return TransferModule<AxisCurveForceModule>(archive, *module, name);
    case kParticleSlotSpeedLimit:
      return TransferModule<SpeedLimitModule>(archive, *module, name);
    case kParticleSlotTurbulence:
      return TransferModule<TurbulenceModule>(archive, *module, name);
    case kParticleSlotWind:
      return TransferModule<WindResponseModule>(archive, *module, name);
    case kParticleSlotLight:
      return TransferModule<AttachedLightModule>(archive, *module, name);
    case kParticleSlotAgeSpin:
      return TransferModule<AgeSpinModule>(archive, *module, name);
    case kParticleSlotSpeedSpin:
      return TransferModule<SpeedSpinModule>(archive, *module, name);
    case kParticleSlotSizeByAge:
      return TransferModule<SizeByAgeModule>(archive, *module, name);
    case kParticleSlotSpeedSize:
      return TransferModule<SpeedSizeModule>(archive, *module, name);
    case kParticleSlotAgeVelocity:
      return TransferModule<AgeVelocityModule>(archive, *module, name);
    case kParticleSlotCollision:
      return TransferModule<CollisionResponseModule>(archive, *module, name);
    case kParticleSlotSpriteSheet:
      return TransferModule<SpriteSheetModule>(archive, *module, name);
    case kParticleSlotTrail:
      return TransferModule<TrailHistoryModule>(archive, *module, name);
    case kParticleSlotTrigger:
      return TransferModule<TriggerVolumeModule>(archive, *module, name);
    case kParticleSlotSubEmitter:
      return TransferModule<SubEmitterModule>(archive, *module, name);
    default:
      // A slot without a case of its own has just its header stored. A new module type needs a
      // case above for its fields and a branch in ResetModules for its defaults.
      TransferHeaderOnly(archive, *module, name);
      return;
  }
}

// Casts by slot number as TransferSlot does, so the two type lists must agree. Transfer calls this
// after a failed read, when some modules may hold new values and others old ones.
void ParticleModuleSet::ResetModules() {
  component_.coreSettings->Reset();
  // Set after Reset, so the value is 0 whatever Reset leaves in it.
  component_.coreSettings->spaceTransform = 0;
  for (int32_t slot = 2; slot <= kParticleModuleSlotCount; ++slot) {
    ParticleModule* module = component_.ModuleAt(slot);
    if (module == nullptr) continue;
    if (slot == kParticleSlotStartValues) {
      static_cast<StartValuesModule*>(module)->Reset();
    } else if (slot == kParticleSlotSpawnShape) {
      static_cast<SpawnShapeModule*>(module)->Reset();
    } else if (slot == kParticleSlotSpawnRate) {
      static_cast<SpawnRateModule*>(module)->Reset();
    } else if (slot == kParticleSlotEmitterVelocity) {
      static_cast<EmitterVelocityModule*>(module)->Reset();
    } else if (slot == kParticleSlotAgeTint) {
      static_cast<AgeTintModule*>(module)->Reset();
    } else if (slot == kParticleSlotSpeedTint) {
      static_cast<SpeedTintModule*>(module)->Reset();
    } else if (slot == kParticleSlotAxisCurveForce) {
      // The force keeps its enabled byte through a reset.
      static_cast<AxisCurveForceModule*>(module)->Reset();
    } else if (slot == kParticleSlotSpeedLimit) {
      static_cast<SpeedLimitModule*>(module)->Reset();
    } else if (slot == kParticleSlotTurbulence) {
      static_cast<TurbulenceModule*>(module)->Reset();
    } else if (slot == kParticleSlotWind) {
      static_cast<WindResponseModule*>(module)->Reset();
    } else if (slot == kParticleSlotLight) {
      static_cast<AttachedLightModule*>(module)->Reset();
    } else if (slot == kParticleSlotAgeSpin) {
      static_cast<AgeSpinModule*>(module)->Reset();
    } else if (slot == kParticleSlotSpeedSpin) {
      static_cast<SpeedSpinModule*>(module)->Reset();
    } else if (slot == kParticleSlotSizeByAge) {
      static_cast<SizeByAgeModule*>(module)->Reset();
    } else if (slot == kParticleSlotSpeedSize) {
      static_cast<SpeedSizeModule*>(module)->Reset();
    } else if (slot == kParticleSlotAgeVelocity) {
      // The flag is cleared here explicitly; the other typed branches change it only if the
      // module's own reset does.
      static_cast<AgeVelocityModule*>(module)->enabled = false;
      static_cast<AgeVelocityModule*>(module)->Reset();
    } else if (slot == kParticleSlotCollision) {
      static_cast<CollisionResponseModule*>(module)->ResetDefaults();
    } else if (slot == kParticleSlotSpriteSheet) {
      static_cast<SpriteSheetModule*>(module)->ResetDefaults();
    } else if (slot == kParticleSlotTrail) {
      static_cast<TrailHistoryModule*>(module)->ResetDefaults();
    } else if (slot == kParticleSlotTrigger) {
      static_cast<TriggerVolumeModule*>(module)->ResetDefaults();
    } else if (slot == kParticleSlotSubEmitter) {
      static_cast<SubEmitterModule*>(module)->ResetDefaults();
    } else {
      // With no concrete type to cast to, the module's own defaults are out of reach, so it is
      // just switched off through the base class.
      module->enabled = false;
    }
  }
}

// The one path behind all the entry points below. Its order, core settings and then ascending
// slots, is the order of the stored data, so changing it would change the layout. The component's
// core settings and state must exist before a read, as neither is checked for null.
template <class Archive>
void ParticleModuleSet::Transfer(Archive& archive) {
  constexpr bool kReading = IsReadingArchiveKind(Archive::kKind);
  CoreSettingsModule& settings = *component_.coreSettings;
  // Taken before the transfer can overwrite it, so that a read can tell whether the scale source
  // changed.
  const ScaleSource scaleBefore = settings.scaleSource;
  settings.Transfer(archive);
  settings.ValidateAfterLoad();
  // The run-time state has nothing stored.
  for (int32_t slot = 2; slot <= kParticleModuleSlotCount; ++slot) TransferSlot(archive, slot);
  // The failure flag is examined once, after the last slot, so the transfers above all run even
  // when the data is bad. Writing, layout building and remapping leave the run-time state
  // untouched.
  if constexpr (kReading) {
    // Damaged data: the system keeps no half-read module.
    if (archive.reader.HasFailed()) ResetModules();
    ParticleEffectState& state = *component_.state;
    // Worked out after a possible ResetModules, so on failed data the answer describes the
    // defaults and not half-read modules.
    state.proceduralBounds = CanUseProceduralBounds(component_);
    state.rescanBounds = true;
    // The flag is raised here but never lowered: a read that keeps the same scale source leaves an
    // earlier pending change in place.
    if (settings.scaleSource != scaleBefore) state.scaleSourceChanged = true;
  }
  // The upgrade is compiled for the named-field reader alone. It runs after every slot has been
  // read, because it needs the start values and would otherwise be overwritten by the emitter
  // velocity module's own record.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Version 1 kept the emitter-velocity factor with the start values.
    StartValuesModule& start = *component_.startValues;
    auto* velocity = static_cast<EmitterVelocityModule*>(component_.ModuleAt(kParticleSlotEmitterVelocity));
    // All three conditions must hold. A factor at or below kBaselineFloat, or an empty velocity
    // slot, leaves things as they were read.
    if (archive.IsStoredVersionAtMost(1) && start.legacyEmitterVelocityScale > kBaselineFloat && velocity != nullptr) {
      velocity->enabled = true;
      velocity->velocityScale.mode = kRangeCurveConstant;
      // For example, a version 1 factor of 2.5, if above kBaselineFloat, becomes an enabled module
      // whose velocity scale is the constant 2.5.
      velocity->velocityScale.scalar = start.legacyEmitterVelocityScale;
      // Called last, so that it works from the new mode and scalar.
      velocity->velocityScale.RefreshSegments();
    }
  }
}

// The template body is visible in this file alone, so these plain methods give other code one
// callable entry for each archive kind.
void ParticleModuleSet::TransferLayout(LayoutTreeBuilder& builder) { Transfer(builder); }
void ParticleModuleSet::ReadBinary(BinaryReader& reader) { Transfer(reader); }
void ParticleModuleSet::ReadBinarySwapped(SwappedBinaryReader& reader) { Transfer(reader); }
void ParticleModuleSet::WriteBinary(BinaryWriter& writer) { Transfer(writer); }
void ParticleModuleSet::RemapReferences(ReferenceRemapper& remapper) { Transfer(remapper); }
void ParticleModuleSet::ReadNamed(NamedFieldReader& reader) { Transfer(reader); }

// The base component's data comes first, then the modules. The set is a short-lived helper for one
// call; the modules it fills belong to this component.
template <class Archive>
void ParticleEffectComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  ParticleModuleSet modules(*this);
  modules.Transfer(archive);
}

// Placed after both Transfer templates, so their bodies are visible where the component's
// transfers are instantiated.
ENGINE_DEFINE_TRANSFER_OPERATIONS(ParticleEffectComponent, "ParticleEffectComponent")
ENGINE_INSTANTIATE_TRANSFERS(ParticleEffectComponent);
