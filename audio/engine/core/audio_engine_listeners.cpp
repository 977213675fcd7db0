// The engine's listeners, its 3D scales and its load figures.
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"

namespace {

// Stores a given vector as both the current and the remembered value; true when it differs from
// what was remembered. Absent vectors change nothing.
bool Take(const float* given, float* current, float* remembered) {
  if (given == nullptr) return false;
  const bool changed = given[0] != remembered[0] || given[1] != remembered[1] || given[2] != remembered[2];
  for (int32_t i = 0; i < 3; ++i) current[i] = remembered[i] = given[i];
  return changed;
}

}  // namespace

int32_t AudioEngine::Set3DScales(float doppler, float distance, float attenuation) {
  if (!(doppler >= 0.0f) || !(distance > 0.0f) || !(attenuation >= 0.0f)) return kAudioInvalidArgument;
  dopplerScale = doppler;
  distanceFactor = distance;
  rolloffScale = attenuation;
  return kAudioOk;
}

// entry point for tests' checks: the three 3D scales; game has no reader.
int32_t AudioEngine::Get3DScales(float* doppler, float* distance, float* attenuation) const {
  if (doppler != nullptr) *doppler = dopplerScale;
  if (distance != nullptr) *distance = distanceFactor;
  if (attenuation != nullptr) *attenuation = rolloffScale;
  return kAudioOk;
}

int32_t AudioEngine::SetAttenuationCallback(float (*callback)(VoiceHandle handle, float distance)) {
  attenuationCallback = callback;
  return kAudioOk;
}

int32_t AudioEngine::SetListenerPose(int32_t index, const float* position, const float* velocity,
                                     const float* forward, const float* up) {
  if (index < 0 || index >= kAudioMaxListeners) return kAudioInvalidArgument;
  ListenerRecord& listener = listeners[index];
  const bool turnedForward = Take(forward, listener.forward, listener.previousForward);
  const bool turnedUp = Take(up, listener.up, listener.previousUp);
  const bool movedPosition = Take(position, listener.position, listener.lastPosition);
  const bool movedVelocity = Take(velocity, listener.velocity, listener.previousVelocity);
  if (turnedForward || turnedUp) listener.turned = true;
  if (movedPosition || movedVelocity) listener.moved = true;
  // Right-handed coordinates: the z axis points the other way.
  const float zSign = (initFlags & kAudioInitNegateZ) != 0 ? -1.0f : 1.0f;
  const float u[3] = {listener.up[0], listener.up[1], listener.up[2] * zSign};
  const float f[3] = {listener.forward[0], listener.forward[1], listener.forward[2] * zSign};
  listener.right[0] = u[1] * f[2] - u[2] * f[1];
  listener.right[1] = u[2] * f[0] - u[0] * f[2];
  listener.right[2] = u[0] * f[1] - u[1] * f[0];
  return kAudioOk;
}

// entry point for tests' checks: how many listeners are set; game has no reader.
int32_t AudioEngine::GetListenerCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = listenerCount;
  return kAudioOk;
}

// entry point for tests' checks: a listener record; game has no reader.
int32_t AudioEngine::GetListenerRecord(int32_t index, ListenerRecord* out) const {
  if (out == nullptr || index < 0 || index >= listenerCount) return kAudioInvalidArgument;
  *out = listeners[index];
  return kAudioOk;
}

int32_t AudioEngine::GetCpuLoad(float* mixer, float* stream, float* reserved, float* update, float* total) const {
  float sum = 0.0f;
  auto take = [&sum](const LoadTimer& timer, float* out) {
    float load = 0.0f;
    if (timer.GetLoad(&load) == kAudioOk) sum += load;
    else load = 0.0f;
    if (out != nullptr) *out = load;
  };
  take(mixerTimer, mixer);
  take(streamTimer, stream);
  take(updateTimer, update);
  if (reserved != nullptr) *reserved = 0.0f;
  if (total != nullptr) *total = sum;
  return kAudioOk;
}
