#include "audio/engine/core/audio_engine.h"

#include <algorithm>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/mixer_constants.h"
#include "audio/engine/platform/audio_lock.h"

int32_t AudioEngine::InitEffectGraph(const AudioEngineMixSettings& settings) {
  if (settings.mixBlockLength <= 0 || settings.outputChannels < 1 || settings.outputChannels > kMixMaxChannels ||
      settings.maxInputChannels < 1 || settings.maxInputChannels > kMixMaxChannels || settings.mixRate <= 0 ||
      settings.connectionCount < 0 || settings.spareBuffers < 0)
    return kAudioInvalidArgument;
  if (graphReady) return kAudioAlreadyInitialised;
  mixBlockLength = settings.mixBlockLength;
  outputChannels = settings.outputChannels;
  maxInputChannels = settings.maxInputChannels;
  mixRate = settings.mixRate;
  speakerLayout = settings.speakerLayout;
  resampler = settings.resampler;
  initFlags = settings.initFlags;

  int32_t result = AudioLock::Create(&graphLock, false);
  if (result != kAudioOk) {
    graphLock = nullptr;
    return kAudioOutOfMemory;
  }
  const int32_t width = std::max(outputChannels, maxInputChannels);
  result = changes.Init();
  if (result == kAudioOk)
    result = connections.Init(this, settings.connectionCount, std::max(outputChannels, 2), maxInputChannels);
  if (result == kAudioOk) result = buffers.Init(width, mixBlockLength, settings.spareBuffers);
  if (result != kAudioOk) {
    buffers.Release();
    connections.Release();
    changes.Release();
    AudioLock::Destroy(graphLock, false);
    graphLock = nullptr;
    return result;
  }
  graphReady = true;
  return kAudioOk;
}

void AudioEngine::ReleaseEffectGraph() {
  if (!graphReady) return;
  ApplyGraphChanges(true, nullptr);
  while (!AudioList::IsEmpty(&units)) static_cast<EffectUnit*>(units.next->owner)->Release(false);
  buffers.Release();
  connections.Release();
  changes.Release();
  AudioLock::Destroy(graphLock, false);
  graphLock = nullptr;
  graphReady = false;
}

int32_t AudioEngine::ApplyGraphChanges(bool takeGraphLock, EffectUnit* unit) {
  return changes.Apply(this, takeGraphLock, unit);
}
