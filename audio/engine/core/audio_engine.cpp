/*
 * Sets up and tears down the engine's effect graph and runs the mix passes that read it.
 * InitEffectGraph builds the lock, change queue, connection pool and buffers, and graphReady gates
 * both the passes and the teardown. PullGraph applies the queued changes and hands over to
 * ReadGraph, which reads from the root unit under graphLock and then moves the tick and the mix
 * clock on. The remaining methods pass the engine, or its output channel count, to free functions.
 */
#include "audio/engine/core/audio_engine.h"

#include <algorithm>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/speaker_level_matrix.h"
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
  // Buffers are sized for the wider side: 2 outputs and 8 inputs give a width of 8.
  const int32_t width = std::max(outputChannels, maxInputChannels);
  result = changes.Init();
  if (result == kAudioOk)
    result = connections.Init(this, settings.connectionCount, std::max(outputChannels, 2), maxInputChannels);
  if (result == kAudioOk) result = buffers.Init(width, mixBlockLength, settings.spareBuffers);
  if (result != kAudioOk) {
    // All three parts are released whichever step failed, so Release has to accept a part whose
    // Init never ran.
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
  // Queued changes are settled while the units they may refer to still exist.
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

int32_t AudioEngine::PullGraph(EffectUnit* root, float** block, int32_t* channels, uint32_t frames) {
  if (root == nullptr || !graphReady) return kAudioInvalidArgument;
  // A change that fails stays pending or is dropped; the pass mixes the graph as it stands.
  ApplyGraphChanges(true, nullptr);
  return ReadGraph(root, block, channels, frames);
}

int32_t AudioEngine::ReadGraph(EffectUnit* root, float** block, int32_t* channels, uint32_t frames) {
  if (root == nullptr || !graphReady) return kAudioInvalidArgument;
  AudioLock::Enter(graphLock);
  const uint32_t tick = defaultClock.tick.load(std::memory_order_relaxed);
  int32_t read = root->Read(block, channels, frames, speakerLayout, outputChannels, tick);
  AudioLock::Leave(graphLock);
  // The tick skips 0 when it wraps: 0xFFFFFFFF is followed by 1.
  defaultClock.tick.store(tick + 1 == 0 ? 1 : tick + 1, std::memory_order_relaxed);
  // The clock moves by one block at most: 1500 frames with a block length of 1024 add 1024.
  mixClock += std::min<uint32_t>(frames, static_cast<uint32_t>(mixBlockLength));
  return read;
}

int32_t AudioEngine::CreateEffectUnit(const EffectDescriptor* description, EffectUnit** out) {
  return CreateEffectUnitFromDescription(this, description, out);
}

int32_t AudioEngine::CreateEffectUnitByType(int32_t type, EffectUnit** out) {
  // The leading :: reaches the free function; without it the name would find this two-argument
  // member.
  return ::CreateEffectUnitByType(this, type, out);
}

int32_t AudioEngine::GetLayoutChannelCount(int32_t layout, int32_t* out) const {
  return ::GetLayoutChannelCount(layout, outputChannels, out);
}
