// The bodies of the sound emitter's playback bindings: a start that cannot happen (audio switched
// off, no engine, an asset that cannot be played) warns and plays nothing, without an exception.
#include "audio/components/sound_emitter.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/output_analysis.h"
#include "audio/system/sound_asset.h"
#include "audio_bindings.gen.h"
#include "foundation/reporting/report.h"

namespace {

// The running audio system, or null after a warning that names the emitter (and the asset).
AudioSystemManager* PlayableAudio(const SoundEmitter& emitter, const SoundAsset* asset) {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager != nullptr && !manager->disableAudio && manager->GetEngine() != nullptr) return manager;
  ReportFormatted(kReportWarning, __FILE__, __LINE__, emitter.GetObjectId(),
                  "The sound emitter \"%s\" cannot play %s%s%s: audio is %s", emitter.GetName(),
                  asset != nullptr ? "\"" : "its sound", asset != nullptr ? asset->GetName() : "",
                  asset != nullptr ? "\"" : "", manager != nullptr && manager->disableAudio ? "disabled" : "not running");
  return nullptr;
}

void StartAfter(SoundEmitter& emitter, double seconds) {
  if (PlayableAudio(emitter, emitter.ResolveSound()) == nullptr) return;
  emitter.Play(seconds);
}

}  // namespace

void Body_SoundEmitter_Play(SoundEmitter& native) { StartAfter(native, 0.0); }

void Body_SoundEmitter_PlayAfterDelay(SoundEmitter& native, float seconds) {
  // A delay before now starts at once (NaN included).
  StartAfter(native, seconds > 0.0f ? static_cast<double>(seconds) : 0.0);
}

void Body_SoundEmitter_PlayAfterDelayInSamples(SoundEmitter& native, int64_t samples) {
  ReportFormatted(kReportWarning, __FILE__, __LINE__, native.GetObjectId(),
                  "SoundEmitter.PlayAfterDelayInSamples is superseded: give the delay in seconds to PlayAfterDelay");
  AudioSystemManager* manager = PlayableAudio(native, native.ResolveSound());
  if (manager == nullptr) return;
  // The high word keeps 31 bits: the delay is never negative.
  const uint64_t delay = static_cast<uint64_t>(samples) & 0x7FFFFFFFFFFFFFFFull;
  int32_t rate = 0;
  AudioApi::EngineGetMixFormat(manager->GetEngine(), &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  native.Play(rate > 0 ? static_cast<double>(delay) / rate : 0.0);
}

void Body_SoundEmitter_PlayOnce(SoundEmitter& native, SoundAsset* asset, float volumeScale) {
  if (PlayableAudio(native, asset) == nullptr) return;
  native.PlayTransient(asset, volumeScale);
}

// The emitter's voices play into its voice group: its newest output is that group's. Nothing before
// the emitter has played (it has no group yet).
void Body_SoundEmitter_GetRecentSamples(SoundEmitter& native, ManagedObject* samples, int32_t channel) {
  if (native.voiceGroup == nullptr || samples == nullptr) return;
  CopyRecentSamples(native.voiceGroup, samples, channel);
}

void Body_SoundEmitter_GetRecentSpectrum(SoundEmitter& native, ManagedObject* bands, int32_t channel, int32_t window) {
  if (native.voiceGroup == nullptr || bands == nullptr) return;
  CopyFrequencyBands(native.voiceGroup, bands, channel, window);
}
