// The 3D half of a voice: its distance, cone and doppler factors from the listeners, and the 3D
// settings the game gives it.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_channel.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/mixer_constants.h"

namespace {

// Cone angles are full widths in degrees, so when both of a voice's angles are at this value
// Update3D skips the cone maths and keeps a cone gain of 1.
constexpr float kFullConeAngle = 360.0f;
constexpr float kFarDistance = FLT_MAX;
// Game units per second at a distance factor of 1.
constexpr float kSpeedOfSound = 340.0f;
// Floor for the doppler factor, which would otherwise reach zero or go negative once a voice
// recedes fast enough.
constexpr float kMinDopplerFactor = 0.01f;
constexpr float kMaxDopplerLevel = 1000.0f;
constexpr float kRadiansToDegrees = 57.29577951f;
constexpr uint32_t kModelInverse = 0x100000;
constexpr uint32_t kModelLinear = 0x200000;
constexpr uint32_t kModelLinearSquare = 0x400000;
constexpr uint32_t kModelCustom = 0x4000000;
constexpr uint32_t kModelBits = kModelInverse | kModelLinear | kModelLinearSquare | kModelCustom;
constexpr uint32_t kModeHeadRelative = 0x40000;
constexpr uint32_t kChannelPartial3D = 0x20;

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool SameVector(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Between the two points bracketing distance; the last point's gain at or past it.
float RolloffGain(const RolloffPoint* points, int32_t count, float distance) {
  if (points == nullptr || count <= 0) return 1.0f;
  if (distance >= points[count - 1].distance) return points[count - 1].level;
  // Points must be in ascending distance order, because the first one beyond distance is taken as
  // the upper end of the bracket. With points (10, 1.0) and (20, 0.5), a distance of 15 gives u =
  // 0.5 and a gain of 0.75.
  for (int32_t i = 0; i < count; ++i) {
    if (points[i].distance <= distance) continue;
    // Closer than the first point there is nothing to blend from, so its level holds all the way
    // in to zero distance.
    if (i == 0) return points[0].level;
    const RolloffPoint& low = points[i - 1];
    const RolloffPoint& high = points[i];
    const float span = high.distance - low.distance;
    const float u = span > 0.0f ? (distance - low.distance) / span : 0.0f;
    return low.level + (high.level - low.level) * u;
  }
  return points[count - 1].level;
}

}  // namespace

bool Voice::Is3D() const { return (mode & kSound3D) != 0; }

// Inverse rolloff is the fallback when no linear or custom bit is set. With a minimum of 1, a
// distance of 4 gives 0.25; a rolloffScale of 2 stretches that to 1 + 2 * 3 = 7 and gives 1/7.
float Voice::DistanceGain(float distance, uint32_t model) const {
  if (distance <= minDistance) return 1.0f;
  // Past maxDistance the gain stops changing: the linear models have reached 0 there, while the
  // inverse model holds its last value.
  const float d = std::min(distance, maxDistance);
  if ((model & (kModelLinear | kModelLinearSquare)) != 0) {
    // Avoids dividing by an empty range below.
    if (minDistance >= maxDistance) return 1.0f;
    const float linear = (maxDistance - d) / (maxDistance - minDistance);
    // The plain linear bit wins if both are set. For a range of 1 to 10, a distance of 5.5 gives
    // 0.5 linear or 0.25 squared.
    return (model & kModelLinearSquare) != 0 && (model & kModelLinear) == 0 ? linear * linear : linear;
  }
  if ((model & kModelCustom) != 0) return 1.0f;
  const float scale = engine != nullptr ? engine->rolloffScale : 1.0f;
  const float scaled = scale != 1.0f ? minDistance + scale * (d - minDistance) : d;
  return scaled <= 0.0f ? 1.0f : minDistance / scaled;
}

// Computes the factors from the nearest listener and stores them on the voice. When neither the
// voice nor a listener has changed, it returns early and the previous factors stand.
void Voice::Update3D() {
  if (!Bound() || !Is3D() || engine == nullptr) return;
  // Keeps at least one listener and never indexes past kAudioMaxListeners.
  const int32_t listeners = std::max(1, std::min(engine->listenerCount, kAudioMaxListeners));
  bool moved = (voiceFlags & kVoice3DChanged) != 0;
  for (int32_t i = 0; i < listeners; ++i) moved = moved || engine->listeners[i].moved || engine->listeners[i].turned;
  if (!moved) return;
  const bool negateZ = (engine->initFlags & kAudioInitNegateZ) != 0;
  const bool headRelative = (mode & kModeHeadRelative) != 0;
  const float doppler = dopplerLevel * engine->dopplerScale;
  float nearest = kFarDistance;
  // Doppler restarts at 1 instead of the stored value, so it is neutral whenever the branch below
  // is not taken.
  float distanceResult = distanceGain, coneResult = coneGain, dopplerResult = 1.0f;
  for (int32_t i = 0; i < listeners; ++i) {
    const ListenerRecord& listener = engine->listeners[i];
    float relative[3];
    // A head-relative position is already an offset from the listener, so nothing is subtracted.
    for (int32_t k = 0; k < 3; ++k) relative[k] = headRelative ? position[k] : position[k] - listener.position[k];
    if (negateZ) relative[2] = -relative[2];
    const float distance = std::sqrt(Dot(relative, relative));
    // Only a strictly nearer listener replaces the results so far; on a tie the lower index wins.
    if (distance >= nearest) continue;
    nearest = distance;
    float gain = 1.0f;
    // The callback takes precedence over both the custom curve and the built-in models.
    if (engine->attenuationCallback != nullptr)
      gain = engine->attenuationCallback(currentHandle, distance);
    else if ((mode & kModelCustom) != 0)
      gain = RolloffGain(rolloffPoints, rolloffCount, distance);
    else
      gain = DistanceGain(distance, mode & kModelBits);
    distanceResult = std::min(1.0f, std::max(0.0f, gain));
    coneResult = 1.0f;
    if (coneInside < kFullConeAngle || coneOutside < kFullConeAngle) {
      // The axis needs the same Z flip as relative, or the two would be compared in different
      // coordinate systems.
      float axis[3] = {coneDirection[0], coneDirection[1], negateZ ? -coneDirection[2] : coneDirection[2]};
      float toListener[3] = {0.0f, 0.0f, 0.0f};
      float cosine = 1.0f;
      if (distance > 0.0f) {
        for (int32_t k = 0; k < 3; ++k) toListener[k] = -relative[k] / distance;
        const float length = std::sqrt(Dot(axis, axis));
        cosine = length > 0.0f ? Dot(axis, toListener) / length : 1.0f;
      }
      // Clamping keeps rounding error from pushing acos outside its domain and yielding NaN. The
      // off-axis angle is doubled to match the full cone widths: 45 degrees off axis compares as
      // 90.
      const float angle = 2.0f * std::acos(std::min(1.0f, std::max(-1.0f, cosine))) * kRadiansToDegrees;
      if (angle < coneInside) {
        coneResult = 1.0f;
      } else if (angle < coneOutside) {
        // Here coneInside <= angle < coneOutside, so the divisor is positive. With cones of 60 and
        // 120 and an outside volume of 0.2, an angle of 90 gives u = 0.5 and a gain of 0.6.
        const float u = (angle - coneInside) / (coneOutside - coneInside);
        coneResult = u * coneOutsideVolume + (1.0f - u);
      } else {
        coneResult = coneOutsideVolume;
      }
    }
    // Doppler is applied only with a single listener.
    if (doppler > 0.0f && listeners == 1) {
      float speed[3];
      for (int32_t k = 0; k < 3; ++k) speed[k] = headRelative ? velocity[k] : velocity[k] - listener.velocity[k];
      if (negateZ) speed[2] = -speed[2];
      // Speed along the line from listener to voice, positive when they are separating.
      const float away = distance > 0.0f ? Dot(relative, speed) / distance : 0.0f;
      const float c = engine->distanceFactor * kSpeedOfSound;
      // With c = 340 and a doppler of 1, receding at 34 gives 0.9 and approaching at 34 gives 1.1.
      dopplerResult = c > 0.0f ? std::max(kMinDopplerFactor, (c - away * doppler) / c) : 1.0f;
    }
  }
  nearestDistance = nearest;
  distanceGain = distanceResult;
  coneGain = coneResult;
  dopplerFactor = dopplerResult;
}

// Either vector may be null to leave that property as it is.
int32_t Voice::Set3DPosition(const float* where, const float* speed) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  // The comparison must come before the copy below, which would make the vectors equal and hide
  // the change.
  if (where != nullptr && !SameVector(where, position)) voiceFlags |= kVoice3DChanged;
  if (speed != nullptr && !SameVector(speed, velocity)) voiceFlags |= kVoice3DChanged;
  for (int32_t k = 0; k < 3; ++k) {
    if (where != nullptr) position[k] = where[k];
    if (speed != nullptr) velocity[k] = speed[k];
  }
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) {
    const int32_t result = channels[i]->UpdateSpeakerLevels();
    // Every channel is updated even after a failure, and the first error is the one returned.
    if (first == kAudioOk) first = result;
  }
  return first;
}

int32_t Voice::Set3DDistanceRange(float minimum, float maximum) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  // The negated comparisons also reject NaN, which would pass a plain "less than zero" test.
  if (!(minimum >= 0.0f) || !(maximum >= 0.0f) || minimum > maximum) return kAudioInvalidArgument;
  if (minimum == minDistance && maximum == maxDistance) return kAudioOk;
  minDistance = minimum;
  maxDistance = maximum;
  voiceFlags |= kVoice3DChanged;
  if ((mode & kModelBits) != 0 || engine->attenuationCallback != nullptr) {
    // Update runs before the current volume is reapplied, so the new range is already stored when
    // both calls are made.
    Update(0);
    return SetVolume(volume, true);
  }
  return kAudioOk;
}

int32_t Voice::Set3DCone(float inside, float outside, float outsideVolume) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  if (inside > outside) return kAudioInvalidArgument;
  coneInside = inside;
  coneOutside = outside;
  // The outside volume is clamped into range, whereas misordered angles are rejected.
  coneOutsideVolume = std::min(kMaxVoiceVolume, std::max(0.0f, outsideVolume));
  voiceFlags |= kVoice3DChanged;
  return kAudioOk;
}

// The direction need not be unit length, since Update3D divides by its length; a zero vector
// counts as facing the listener.
int32_t Voice::Set3DConeDirection(const float* direction) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  if (direction == nullptr) return kAudioInvalidArgument;
  for (int32_t k = 0; k < 3; ++k) coneDirection[k] = direction[k];
  voiceFlags |= kVoice3DChanged;
  return kAudioOk;
}

int32_t Voice::Get3DConeDirection(float* out) const {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  // A null out is accepted and still returns kAudioOk, after the handle and 3D checks.
  if (out != nullptr)
    for (int32_t k = 0; k < 3; ++k) out[k] = coneDirection[k];
  return kAudioOk;
}

int32_t Voice::Set3DSpreadAngle(float angle) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  if (!(angle >= 0.0f) || angle > kFullConeAngle) return kAudioInvalidArgument;
  spread = angle;
  return kAudioOk;
}

int32_t Voice::Set3DDopplerScale(float level) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  if (!(level >= 0.0f) || level > kMaxDopplerLevel) return kAudioInvalidArgument;
  dopplerLevel = level;
  return kAudioOk;
}

int32_t Voice::Set3DBlend(float level) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  if (!(level >= 0.0f) || level > 1.0f) return kAudioInvalidArgument;
  panLevel3D = level;
  // Reads the first channel directly, so a bound voice must have at least one.
  if ((channels[0]->flags & kChannelPartial3D) != 0 && level < 1.0f) Update(0);
  return kAudioOk;
}

int32_t Voice::SetOcclusion(float direct, float reverb) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!Is3D()) return kAudioNeeds3D;
  // Out-of-range values are clamped to 0..1, and the channels receive the clamped values.
  occlusion = std::min(1.0f, std::max(0.0f, direct));
  reverbOcclusion = std::min(1.0f, std::max(0.0f, reverb));
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) {
    const int32_t result = channels[i]->SetOcclusion(occlusion, reverbOcclusion);
    if (first == kAudioOk) first = result;
  }
  // Runs after the channel loop whether or not a channel reported an error.
  UpdatePriorityKey();
  return first;
}
