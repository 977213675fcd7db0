// The audio engine object as far as the mixer's graph needs it: the mix settings, the effect
// graph's locks, change queue, connection pool and buffers, the engine's unit list, the mix clock
// and tick, and the plug-in registry. InitEffectGraph and ReleaseEffectGraph make and free the
// graph's part; the engine's start-up and update build on them.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/dsp/connection_pool.h"
#include "audio/engine/dsp/effect_graph_buffers.h"
#include "audio/engine/dsp/graph_change_queue.h"

class EffectUnit;
struct AudioLock;
struct EffectDescriptor;
class PluginRegistry;

// The counter that reader units measure stop ticks against: one per mix pass.
struct MixTickClock {
  std::atomic<uint32_t> tick{1};
};

// Init flags of the engine that the mixer reads.
constexpr uint32_t kAudioInitNoSoftwareMixing = 0x4;
constexpr uint32_t kAudioInitProfiling = 0x20;

// Resampler settings.
constexpr int32_t kResamplerNearest = 0;
constexpr int32_t kResamplerLinear = 1;
constexpr int32_t kResamplerCubic = 2;
constexpr int32_t kResamplerSpline = 3;

// The default playback frequency of a new unit and the lower pan bound of its defaults.
constexpr float kDefaultUnitFrequency = 44100.0f;
constexpr float kMinUnitPan = -1.0f;

// Notification kinds the graph raises: a refused cycle, a graph deeper than 128 levels.
constexpr int32_t kAudioNotifyGraphCycle = 4;
constexpr int32_t kAudioNotifyGraphTooDeep = 5;

struct AudioEngineMixSettings {
  int32_t mixBlockLength = 1024;
  int32_t outputChannels = 2;
  int32_t maxInputChannels = 8;
  int32_t mixRate = 48000;
  int32_t speakerLayout = 2;
  int32_t resampler = kResamplerLinear;
  uint32_t initFlags = 0;
  // Connections per pool chunk (rounded up to the next multiple of 256) and prepared spare buffers.
  int32_t connectionCount = 255;
  int32_t spareBuffers = 0;
};

struct AudioEngine {
  AudioEngine() = default;
  ~AudioEngine() { ReleaseEffectGraph(); }
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Stores the settings and makes the graph's locks, change records, connection pool and buffers.
  // 43 when any of them cannot be made (what was made is freed again); 37 for settings out of range.
  int32_t InitEffectGraph(const AudioEngineMixSettings& settings);
  // Destroys every unit still in the unit list, then frees the graph's part.
  void ReleaseEffectGraph();

  // Applies the queued graph changes (the mixer at the start of each pass, a queued edit that finds
  // no free record, the graph queries). With a unit given only when a pending record concerns it.
  int32_t ApplyGraphChanges(bool takeGraphLock, EffectUnit* unit);

  // Units from a caller's description and by type code (the effect unit creation's rules).
  int32_t CreateEffectUnit(const EffectDescriptor* description, EffectUnit** out);
  int32_t CreateEffectUnitByType(int32_t type, EffectUnit** out);
  // The channel count the layout mixes to (2 for the stereo and folded-down layouts).
  int32_t GetLayoutChannelCount(int32_t layout, int32_t* out) const;

  // One mix pass: applies the queued changes, pulls the graph from root under the graph lock with the
  // current tick, then advances the tick and the mix clock.
  int32_t PullGraph(EffectUnit* root, float** block, int32_t* channels, uint32_t frames);

  // The mix settings.
  int32_t mixBlockLength = 0;
  int32_t outputChannels = 0;
  int32_t maxInputChannels = 0;
  int32_t mixRate = 0;
  int32_t speakerLayout = 0;
  int32_t resampler = kResamplerLinear;
  uint32_t initFlags = 0;

  // The effect graph.
  AudioLock* graphLock = nullptr;
  GraphChangeQueue changes;
  ConnectionPool connections;
  EffectGraphBuffers buffers;
  // Every unit of the engine (owner: the unit).
  AudioListNode units;

  // The sample count at the start of the current mix block, and the pass counter.
  uint64_t mixClock = 0;
  MixTickClock defaultClock;

  PluginRegistry* plugins = nullptr;
  bool graphReady = false;
};
