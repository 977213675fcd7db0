#include "particles/modules/speed_tint_module.h"

#include <algorithm>
#include <cmath>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/age_tint_module.h"
#include "particles/modules/color_tint.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

const char* const SpeedTintModule::kTransferTypeName = "SpeedTintModule";

namespace {

constexpr int32_t kSpeedRangeMinProperty = 8;
constexpr int32_t kSpeedRangeMaxProperty = 9;

constexpr const char* kSpeedTintPropertyNames[kTintColorPropertyCount] = {
    "speedTintMinRed", "speedTintMinGreen", "speedTintMinBlue", "speedTintMinAlpha",
    "speedTintMaxRed", "speedTintMaxGreen", "speedTintMaxBlue", "speedTintMaxAlpha"};

SpeedTintModule* SpeedTintOf(ParticleEffectComponent& component) {
  return static_cast<SpeedTintModule*>(component.ModuleAt(kParticleSlotSpeedTint));
}

}  // namespace

SpeedTintModule::SpeedTintModule() : PendingParticleModule(kParticleSlotSpeedTint) { Reset(); }

void SpeedTintModule::Reset() {
  enabled = false;
  colorOverSpeed.mode = kColorRangeGradient;
  speedRange = Float2{0.0f, kUnitFloat};
}

template <class Archive>
void SpeedTintModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(colorOverSpeed, "colorOverSpeed");
  TransferValueField(speedRange, "speedRange", archive);
}
ENGINE_INSTANTIATE_TRANSFERS(SpeedTintModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SpeedTintModule)
void SpeedTintModule::RemapReferences(ReferenceRemapper&) {}

void SpeedTintModule::ValidateAfterLoad() {
  // Written so that a NaN min is replaced too.
  if (!(static_cast<double>(speedRange.x) <= static_cast<double>(speedRange.y) - kSpeedRangeGap)) {
    speedRange.x = static_cast<float>(static_cast<double>(speedRange.y) - kSpeedRangeGap);
  }
}

float SpeedTintModule::SpeedTime(float speed) const {
  const RangeToUnit map = RemapRangeToUnit(speedRange.x, speedRange.y);
  const float t = speed * map.scale + map.offset;
  return std::min(std::max(t, 0.0f), kUnitFloat);
}

void SpeedTintModule::Apply(const ParticleBuffer& buffer, uint32_t* colors) const {
  const RangeToUnit map = RemapRangeToUnit(speedRange.x, speedRange.y);
  const TintTimeSource bySpeed{true, map.scale, map.offset};
  ApplyRangeTint(colorOverSpeed, bySpeed, kSpeedTintLaneSeedOffset, buffer, colors);
}

void SpeedTintModule::ApplyOne(const ScriptParticle& particle, uint32_t& color) const {
  const float x = particle.velocity[0] + particle.moduleVelocity[0];
  const float y = particle.velocity[1] + particle.moduleVelocity[1];
  const float z = particle.velocity[2] + particle.moduleVelocity[2];
  const float speed = std::sqrt(x * x + y * y + z * z);
  const float r = RandomFractionFromSeed(particle.randomSeed + kSpeedTintSeedOffset);
  color = MultiplyTintOne(color, SampleRangeTintOne(colorOverSpeed, SpeedTime(speed), r));
}

void SpeedTintModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  RegisterTintColorProperties(owner, kSpeedTintPropertyNames, list);
  list.PushBack(ParticleAnimatedProperty{owner, kSpeedRangeMinProperty, kAnimatedPropertyFloat, "speedTintRangeMin"});
  list.PushBack(ParticleAnimatedProperty{owner, kSpeedRangeMaxProperty, kAnimatedPropertyFloat, "speedTintRangeMax"});
}

float SpeedTintModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const SpeedTintModule* module = SpeedTintOf(component);
  if (module == nullptr) return 0.0f;
  if (index == kSpeedRangeMinProperty) return module->speedRange.x;
  if (index == kSpeedRangeMaxProperty) return module->speedRange.y;
  return GetTintColorByte(module->colorOverSpeed, index);
}

void SpeedTintModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  SpeedTintModule* module = SpeedTintOf(component);
  if (module == nullptr || index < 0 || index > kSpeedRangeMaxProperty) return;
  WaitForParticleUpdate(true);
  if (index == kSpeedRangeMinProperty || index == kSpeedRangeMaxProperty) {
    (index == kSpeedRangeMinProperty ? module->speedRange.x : module->speedRange.y) = value;
    // The kernels divide by the range's width: an animated or scripted range keeps the load rule.
    module->ValidateAfterLoad();
    return;
  }
  SetTintColorByte(module->colorOverSpeed, index, value);
}
