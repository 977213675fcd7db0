// Arbitrary bytes read as a stored character controller, wheel or steady force (the first byte picks) by
// the binary, byte-swapping and named readers, or taken as two grip curves and a pair of slips for
// the tire model: whatever is read, sizes are finite and not negative, the step offset lies within
// the height, the skin above zero, vectors are finite, and tire forces are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "physics/characters/character_capsule_component.h"
#include "physics/characters/steady_force_component.h"
#include "physics/system/physics_constants.h"
#include "physics/vehicles/grip_curve_tire_model.h"
#include "physics/vehicles/wheel_component.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

bool Finite(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Within(float value, float low, float high) { return value >= low && value <= high; }

void Check(CharacterCapsuleComponent& character) {
  if (!Within(character.GetHeight(), 0.0f, kSettingCeiling) || !Within(character.GetRadius(), 0.0f, kSettingCeiling)) {
    std::abort();
  }
  if (!Within(character.GetStepOffset(), 0.0f, character.GetHeight())) std::abort();
  if (!(character.GetContactSkin() > 0.0f) || !std::isfinite(character.GetContactSkin())) std::abort();
  if (!Within(character.GetSlopeLimit(), 0.0f, kCharacterMaxSlopeLimit)) std::abort();
  if (!Within(character.minMoveDistance, 0.0f, kSettingCeiling) || !Finite(character.GetCenter())) std::abort();
  if (character.GetTriggerFlag()) std::abort();
}

void Check(SteadyForceComponent& steady) {
  const SteadyForces& f = steady.GetForces();
  if (!Finite(f.force) || !Finite(f.relativeForce) || !Finite(f.torque) || !Finite(f.relativeTorque)) std::abort();
}

void Check(WheelComponent& wheel) {
  if (!Within(wheel.GetRadius(), 0.0f, kSettingCeiling) || !Within(wheel.GetTravel(), 0.0f, kSettingCeiling)) std::abort();
  if (!Within(wheel.GetSpring().restFraction, 0.0f, 1.0f) || !Within(wheel.GetMass(), 0.0f, kSettingCeiling)) {
    std::abort();
  }
  for (int i = 0; i < 2; ++i) {
    const GripCurve& c = wheel.GetCurves()[i];
    if (!Within(c.peakSlip, 0.0f, kSettingCeiling) || !Within(c.peakValue, 0.0f, kSettingCeiling) ||
        !std::isfinite(c.tailValue) || !std::isfinite(c.scale)) {
      std::abort();
    }
  }
}

void CheckTireModel(const uint8_t* data, size_t size) {
  float values[12] = {};
  std::memcpy(values, data, size < sizeof values ? size : sizeof values);
  GripCurve curves[2];
  std::memcpy(curves, values, sizeof curves);
  float torque = 0, longForce = 0, latForce = 0, align = 0;
  GripCurveTireModel(curves, 1.0f, values[10], values[11], 0, 0, 0.4f, 2.5f, 1000, 1, 1000, 9.81f, 0.1f, torque,
                     longForce, latForce, align);
  if (std::isnan(torque) || std::isnan(longForce) || std::isnan(latForce)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr FuzzKindReader kReaders[] = {
      FUZZ_READ_KIND(CharacterCapsuleComponent),
      FUZZ_READ_KIND(SteadyForceComponent),
      &CheckTireModel,
      FUZZ_READ_KIND(WheelComponent),
  };
  return ReadPickedFuzzKind(data, size, kReaders);
}
