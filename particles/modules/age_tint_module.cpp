/*
 * Tints particle colours by age in two ways: Apply works on the whole render copy of a buffer
 * through ApplyRangeTint, and ApplyOne works out the age and random fraction of a single particle
 * itself. Both sample the same colorOverAge range and seed their random choice with an offset
 * belonging to this module. The property functions expose the bytes of that range by index, and a
 * write first waits for the particle update.
 */
#include "particles/modules/age_tint_module.h"

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/color_tint.h"
#include "particles/particle_constants.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"

const char* const AgeTintModule::kTransferTypeName = "AgeTintModule";

namespace {

AgeTintModule* AgeTintOf(ParticleEffectComponent& component) {
  return static_cast<AgeTintModule*>(component.ModuleAt(kParticleSlotAgeTint));
}

constexpr const char* kAgeTintPropertyNames[kTintColorPropertyCount] = {
    "ageTintMinRed", "ageTintMinGreen", "ageTintMinBlue", "ageTintMinAlpha",
    "ageTintMaxRed", "ageTintMaxGreen", "ageTintMaxBlue", "ageTintMaxAlpha"};

}  // namespace

AgeTintModule::AgeTintModule() : PendingParticleModule(kParticleSlotAgeTint) { Reset(); }

void AgeTintModule::Reset() {
  enabled = false;
  colorOverAge.mode = kColorRangeGradient;
}

template <class Archive>
void AgeTintModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(colorOverAge, "colorOverAge");
}
ENGINE_INSTANTIATE_TRANSFERS(AgeTintModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(AgeTintModule)
void AgeTintModule::RemapReferences(ReferenceRemapper&) {}
void AgeTintModule::ValidateAfterLoad() {}

void AgeTintModule::Apply(const ParticleBuffer& buffer, uint32_t* colors) const {
  const TintTimeSource byAge{false, 0.0f, 0.0f};
  ApplyRangeTint(colorOverAge, byAge, kAgeTintLaneSeedOffset, buffer, colors);
}

void AgeTintModule::ApplyOne(const ScriptParticle& particle, uint32_t& color) const {
  const float start = particle.startLifetime;
  // Age runs from 0 at birth to 1 at death: a start lifetime of 4 with 3 remaining gives (4 - 3) /
  // 4 = 0.25.
  const float t = start == kBaselineFloat ? 0.0f : (start - particle.remainingLifetime) / start;
  // The fraction depends only on the particle's own seed, so repeated calls pick the same point of
  // the range.
  const float r = RandomFractionFromSeed(particle.randomSeed + kAgeTintSeedOffset);
  color = MultiplyTintOne(color, SampleRangeTintOne(colorOverAge, t, r));
}

void AgeTintModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  RegisterTintColorProperties(owner, kAgeTintPropertyNames, list);
}

float AgeTintModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const AgeTintModule* module = AgeTintOf(component);
  return module != nullptr ? GetTintColorByte(module->colorOverAge, index) : 0.0f;
}

void AgeTintModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  AgeTintModule* module = AgeTintOf(component);
  if (module == nullptr || index < 0 || index >= kTintColorPropertyCount) return;
  // Apply reads the range during an update, so the wait must come before the write. Refused calls
  // return above without waiting.
  WaitForParticleUpdate(true);
  SetTintColorByte(module->colorOverAge, index, value);
}
