// The emitter's per-frame spatial work: each voice's position and velocity, the distance to the
// listener turned into blend, spread, pan, reverb send, low-pass cutoff and gain, and the
// spatializer's matrices. The engine asks the emitter for its voices' attenuation.
#include <cmath>

#include "app/frame_clock.h"
#include "audio/components/audio_filter_constants.h"
#include "audio/components/audio_filters.h"
#include "audio/components/sound_emitter.h"
#include "audio/components/sound_listener.h"
#include "audio/system/audio_main_thread.h"
#include "audio/system/audio_system_manager.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics/system/physics_module_interface.h"

namespace {

float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

// Twin of FixedStepUpdate. Whichever of the two runs first decides the source, and the decision
// stands while velocitySource is not kVelocityUndecided, so the voices are updated from one of
// them and not from both.
void SoundEmitter::FrameUpdate() {
  if (velocitySource == kVelocityUndecided) velocitySource = ComputeEmitterUpdateMode(GetOwner());
  if (velocitySource == kVelocityFromFrame && IsActiveAndEnabled()) UpdateVoices3D();
}

void SoundEmitter::FixedStepUpdate() {
  if (velocitySource == kVelocityUndecided) velocitySource = ComputeEmitterUpdateMode(GetOwner());
  if (velocitySource == kVelocityFromFixedStep && IsActiveAndEnabled()) UpdateVoices3D();
}

void SoundEmitter::UpdateVoices3D() {
  for (OneShotVoiceNode* node = FirstOneShot(); node != nullptr;) {
    // An update may end a voice and free its node: take the next one first.
    OneShotVoiceNode* next = NextOneShot(node);
    // Copied to the stack because UpdateVoice3D keeps asking its reference after calls that may
    // free the node; a reference into the node itself would then dangle.
    const VoiceProxyReference reference = node->voice;
    UpdateVoice3D(reference);
    node = next;
  }
  if (mainVoice.Get() != nullptr) {
    const VoiceProxyReference reference = mainVoice;
    UpdateVoice3D(reference);
  }
}

// Measures to where the first listener stood at its own last update, not to its transform now. An
// offset of (3, 0, 4) gives 5. Without a manager or listener the result is 0, so the distance
// curves are read at their start.
float SoundEmitter::DistanceToListener(const Float3& position) const {
  AudioSystemManager* manager = GetAudioSystemManager();
  const SoundListener* listener = manager != nullptr ? manager->GetFirstListener() : nullptr;
  if (listener == nullptr) return 0.0f;
  const float dx = position.x - listener->lastPosition.x;
  const float dy = position.y - listener->lastPosition.y;
  const float dz = position.z - listener->lastPosition.z;
  return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)));
}

// The order matters: the velocity needs the old lastPosition, and the closing SetVolume reads the
// spatialBlend that ApplyDistanceCurves has just stored.
void SoundEmitter::UpdateVoice3D(const VoiceProxyReference& reference) {
  VoiceProxy* proxy = reference.Get();
  if (proxy == nullptr) return;
  AssertAudioMainThread("SoundEmitter::UpdateVoice3D");
  if (proxy->GetVoice() != 0) {
    bool playing = false;
    // Only an invalid handle stops the update. The playing flag is not looked at, so a voice that
    // is not playing is still positioned. A proxy whose handle is 0 skips the question.
    if (AudioApi::VoiceIsPlaying(proxy->GetVoice(), &playing) == kAudioInvalidHandle) return;
  }
  const TransformComponent* transform = GetTransformOfEntity(GetOwner());
  if (transform == nullptr) return;
  const Float3 position = transform->GetWorldPosition();
  Float3 velocity{0.0f, 0.0f, 0.0f};
  const TypeInfo* bodyType = FindTypeById(kClassIdSimulatedBody);
  // Only the emitter's own entity is searched, while ComputeEmitterUpdateMode also climbs the
  // parents. A child of a simulated body therefore updates on the fixed step but takes its
  // velocity from its change of position.
  Component* body = bodyType != nullptr ? FindComponentOfType(GetOwner(), bodyType) : nullptr;
  if (body != nullptr) {
    if (Physics3DModuleInterface* physics = GetPhysics3DModuleInterface()) physics->GetRigidBodyVelocity(velocity, body);
  } else {
    const FrameClock* clock = GetFrameClock();
    const double rate = clock != nullptr ? static_cast<double>(clock->current.rate) : 0.0;
    // Change of position times the clock's rate: a step of 0.1 at a rate of 60 gives 6. Without a
    // clock the rate is 0 and so is the velocity.
    velocity = {static_cast<float>(static_cast<float>(static_cast<double>(position.x) - lastPosition.x) * rate),
                static_cast<float>(static_cast<float>(static_cast<double>(position.y) - lastPosition.y) * rate),
                static_cast<float>(static_cast<float>(static_cast<double>(position.z) - lastPosition.z) * rate)};
  }
  proxy->Set3DAttributes(&position, &velocity);
  const float distance = DistanceToListener(position);
  ApplyLowPassDistanceCurve(distance);
  // Each step may end the voice (an engine callback): the reference tells.
  if ((proxy = reference.Get()) != nullptr) ApplyDistanceCurves(proxy, distance);
  if ((proxy = reference.Get()) != nullptr) ApplyReverbZoneMix(proxy, distance);
  UpdateSpatializerMatrices(distance);
  lastPosition = position;
  // The volume itself stays the same; the call works the new distance into the spatializer's gain
  // and hands the result to the voices.
  SetVolume(volume);
}

// Curves are keyed by the fraction of maxDistance: 25 out of 100 reads the curve at 0.25. An empty
// curve gives 0. A single key, or a maxDistance of 0 or less, gives the first key's value and
// avoids the division. The result is not clamped, so the callers bound it.
float SoundEmitter::DistanceCurveValue(AnimationCurve& curve, float distance) const {
  if (curve.keys.size == 0) return 0.0f;
  if (curve.keys.size == 1 || maxDistance <= 0.0f) return curve.keys.data[0].value;
  return curve.Evaluate(static_cast<float>(static_cast<double>(distance) / maxDistance));
}

float SoundEmitter::ComputeRolloffGain(float distance) const {
  double gain = 1.0;
  switch (rolloffMode) {
    case kRolloffLogarithmic: {
      AudioSystemManager* manager = GetAudioSystemManager();
      const float scale = manager != nullptr ? manager->rolloffScale : 1.0f;
      float d = distance;
      // Only the part beyond minDistance is scaled, so the near zone keeps its size. With
      // minDistance 1, distance 5 and scale 2, the 4 beyond becomes 8, d becomes 9 and the gain
      // drops from 1/5 to 1/9.
      if (d > minDistance && scale != 1.0f) {
        const float beyond = static_cast<float>(static_cast<double>(d) - minDistance);
        d = static_cast<float>(static_cast<double>(static_cast<float>(static_cast<double>(beyond) * scale)) + minDistance);
      }
      // The floor guards the division when the listener sits right at the source. Closer than
      // minDistance the quotient can exceed 1, and the final Clamp brings it back to full gain.
      gain = static_cast<float>(static_cast<double>(minDistance) / (d > kRolloffDistanceFloor ? d : kRolloffDistanceFloor));
      break;
    }
    case kRolloffLinear: {
      const float range = static_cast<float>(static_cast<double>(maxDistance) - minDistance);
      // With minDistance at or past maxDistance there is no range to fade over, so the gain is 1
      // at every distance.
      if (range <= 0.0f) {
        gain = 1.0;
      } else {
        // Falls from 1 at minDistance to 0 at maxDistance: with 10 and 110, a distance of 60 gives
        // 50 / 100 = 0.5. Outside that range the final Clamp holds the ends.
        gain = static_cast<float>(static_cast<float>(static_cast<double>(maxDistance) - distance) / static_cast<double>(range));
      }
      break;
    }
    case kRolloffCustom:
      if (maxDistance > 0.0f) {
        gain = const_cast<AnimationCurve&>(customRolloffCurve)
                   .Evaluate(static_cast<float>(static_cast<double>(distance) / maxDistance));
      }
      break;
    default:
      break;
  }
  return Clamp(static_cast<float>(gain), 0.0f, 1.0f);
}

float SoundEmitter::ComputeListenerGain() const {
  const TransformComponent* transform = GetTransformOfEntity(GetOwner());
  const float d = transform != nullptr ? DistanceToListener(transform->GetWorldPosition()) : 0.0f;
  const float g = ComputeRolloffGain(d);
  if (spatializerUnit != nullptr && spatializerData != nullptr && spatializerData->distanceAttenuation != nullptr) {
    void* state = nullptr;
    if (AudioApi::EffectUnitGetUserData(spatializerUnit, &state) == kAudioOk && state != nullptr) {
      // Starts at the built-in gain, so a plugin that returns 0 without writing leaves that gain
      // in force. Any other return code falls through to g. The plugin's value is passed on
      // without the Clamp that ComputeRolloffGain applies.
      float out = g;
      if (spatializerData->distanceAttenuation(static_cast<plugin_abi::EffectPluginState*>(state), d, g, &out) == 0) {
        return out;
      }
    }
  }
  return g;
}

float SoundEmitterRolloffCallback(VoiceHandle handle, float) {
  void* data = nullptr;
  AudioApi::VoiceGetUserData(handle, &data);
  VoiceProxy* proxy = VoiceProxyOfUserData(data);
  if (proxy == nullptr) return 1.0f;
  auto* emitter = static_cast<SoundEmitter*>(proxy->emitter);
  // With a spatializer unit the engine gets a neutral 1, because SetVolume is where the distance
  // gain enters on that path; giving it here too would attenuate twice.
  if (emitter == nullptr || emitter->spatializerUnit != nullptr) return 1.0f;
  return emitter->ComputeListenerGain();
}

void SoundEmitter::ApplyDistanceCurves(VoiceProxy* proxy, float distance) {
  const float blend = Clamp(DistanceCurveValue(spatialBlendCurve, distance), 0.0f, 1.0f);
  const float spread = Clamp(DistanceCurveValue(spreadCurve, distance), 0.0f, 1.0f);
  const float p = Clamp(pan, -1.0f, 1.0f);
  const float degrees = static_cast<float>(static_cast<double>(spread) * kSpreadRange);
  // While a spatializer unit does the placing, the engine's own 3D settings are held fixed: full
  // 3D level, constant spread, centred pan. The real blend, spread and pan reach the plugin
  // through spatializerData below.
  if (spatializerUnit != nullptr) {
    proxy->Set3DLevel(1.0f);
    proxy->Set3DSpread(kSpatializerSpread);
    proxy->SetPan(0.0f);
  } else {
    proxy->Set3DLevel(blend);
    proxy->Set3DSpread(degrees);
    proxy->SetPan(p);
  }
  if (spatializerData != nullptr) {
    spatializerData->spatialBlend = blend;
    spatializerData->spread = degrees;
    spatializerData->stereoPan = p;
  }
}

void SoundEmitter::ApplyReverbZoneMix(VoiceProxy* proxy, float distance) {
  // The whole record is read first, so that only the level changes and its other fields go back as
  // they came.
  VoiceReverbSend record;
  proxy->GetReverbProperties(&record);
  int32_t level = kReverbSendFloor;
  if (spatializerData == nullptr && !skipReverbAreas) {
    const float m = DistanceCurveValue(reverbZoneMixCurve, distance);
    // The two scales meet at 1, where both give 0. Above 1 the boost is linear up to
    // kMaxReverbZoneMix; below 1 it is logarithmic, so 0.1 gives minus kReverbLogScale. At 0 or
    // less there is no logarithm to take and the level stays at the floor.
    if (m > 1.0f) {
      level = static_cast<int32_t>((static_cast<double>(m < kMaxReverbZoneMix ? m : kMaxReverbZoneMix) - 1.0) *
                                   kReverbBoostScale);
    } else if (m > 0.0f) {
      level = static_cast<int32_t>(std::log10(static_cast<double>(m)) * kReverbLogScale);
    }
  }
  // Only a changed send reaches the engine (an engine without reverb sends would refuse each frame).
  if (record.level == level) return;
  record.level = level;
  proxy->SetReverbProperties(&record);
}

void SoundEmitter::ApplyLowPassDistanceCurve(float distance) {
  auto* lowPass = static_cast<LowPassFilter*>(FindComponentOfType(GetOwner(), &LowPassFilter::typeInfo));
  if (lowPass == nullptr) return;
  // The curve belongs to the filter but is read over this emitter's maxDistance. A value of 0
  // gives kLowPassCutoffBase, and 1 adds the whole kLowPassCutoffSpan.
  const float v = Clamp(DistanceCurveValue(lowPass->cutoffCurve, distance), 0.0f, 1.0f);
  lowPass->ApplyCutoff(static_cast<float>(static_cast<double>(v) * kLowPassCutoffSpan + kLowPassCutoffBase));
}

void SoundEmitter::UpdateSpatializerMatrices(float) {
  if (spatializerUnit == nullptr || spatializerData == nullptr) return;
  const TransformComponent* transform = GetTransformOfEntity(GetOwner());
  if (transform == nullptr) return;
  const Matrix44 source = transform->GetLocalToWorldMatrix();
  for (int i = 0; i < 16; ++i) spatializerData->sourceMatrix[i] = source.m[i];
  AudioSystemManager* manager = GetAudioSystemManager();
  const SoundListener* listener = manager != nullptr ? manager->GetFirstListener() : nullptr;
  for (int i = 0; i < 16; ++i) {
    spatializerData->listenerMatrix[i] = listener != nullptr ? listener->worldToLocal.m[i] : source.m[i];
  }
}

void SoundEmitter::SetVolume(float value) {
  float v = Clamp(value, 0.0f, 1.0f);
  // Stored before any distance gain is mixed in, so calling SetVolume(volume) on each update does
  // not compound the attenuation.
  volume = v;
  float groupGain = 1.0f;
  if (spatializerData != nullptr && spatializerUnit != nullptr) {
    const float g = ComputeListenerGain();
    // Blends from no attenuation to the full distance gain: g 0.25 at blend 0.5 gives -0.75 * 0.5
    // + 1 = 0.625. At blend 0 the result is 1, whatever the distance.
    const float c = static_cast<float>((static_cast<double>(g) - 1.0) * spatializerData->spatialBlend + 1.0);
    // Here c goes to the unit's input and the group, and the voices keep the plain volume.
    // Otherwise c is multiplied into the voices' volume, and input and group are set back to 1 so
    // that no earlier c lingers there.
    if (spatializeAfterEffects && !bypassEffects) {
      SetSpatializerInputMix(c);
      groupGain = c;
    } else {
      SetSpatializerInputMix(1.0f);
      v = static_cast<float>(static_cast<double>(v) * c);
    }
  }
  if (voiceGroup != nullptr) CHECK_AUDIO_CALL(AudioApi::MixGroupSetVolume(voiceGroup, groupGain));
  ForEachVoice([&](VoiceProxy& proxy, bool) {
    proxy.emitterVolume = v;
    proxy.ApplyVolume();
  });
}

void SoundEmitter::SetSpatializerInputMix(float gain) {
  if (spatializerUnit == nullptr) return;
  Connection* connection = nullptr;
  CHECK_AUDIO_CALL(AudioApi::EffectUnitGetInput(spatializerUnit, 0, nullptr, &connection));
  if (connection != nullptr) CHECK_AUDIO_CALL(AudioApi::ConnectionSetMix(connection, gain));
}

void SoundEmitter::Refresh3DSettings() {
  auto refresh = [](VoiceProxy& proxy) {
    Float3 direction{};
    proxy.Get3DConeOrientation(&direction);
    // Writes back the direction just read: the set call itself is the refresh. A failure is logged
    // and the remaining voices still get their turn.
    const int32_t result = proxy.Set3DConeOrientation(&direction);
    if (result != kAudioOk) ENGINE_ERROR("Refreshing a voice's 3D settings failed: %s", GetAudioResultText(result));
  };
  for (OneShotVoiceNode* node = FirstOneShot(); node != nullptr; node = NextOneShot(node)) {
    if (VoiceProxy* proxy = node->voice.Get()) refresh(*proxy);
  }
  if (VoiceProxy* proxy = mainVoice.Get()) refresh(*proxy);
}
