#include "audio/engine/tests/codecs/trackers/tracker_codec_fuzzer.h"

#include <cstdlib>

#include "audio/engine/codecs/trackers/tracker_module.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/dsp/connection_pool.h"

namespace {

// A module unit at depth 0 feeds channel heads at 1, their filters and readers below.
constexpr int kModuleDepths = 5;
constexpr int kModuleConnections = 2048;

}  // namespace

AudioEngine* TrackerFuzzEngine() {
  static AudioEngine* engine = [] {
    AudioEngine* made = nullptr;
    if (AudioEngineCreate(&made) != kAudioOk || made->SelectOutputKind(kOutputKindNoSoundNonRealtime) != kAudioOk ||
        made->Init(8, 0, nullptr) != kAudioOk)
      std::abort();
    for (int depth = 0; depth < kModuleDepths; ++depth)
      if (made->buffers.Depth(depth) == nullptr) std::abort();
    // The connection records of a module with a filter unit per real voice.
    static Connection* held[kModuleConnections];
    for (Connection*& connection : held)
      if (made->connections.Allocate(&connection, true) != kAudioOk) std::abort();
    for (Connection* connection : held) made->connections.Free(connection, true);
    // A song's first minutes at speed 1 (about 50 ticks a second): enough for every loop and jump
    // to be walked, and an input with loops that never end stops in milliseconds.
    SetTrackerTickLimit(int64_t{1} << 13);
    return made;
  }();
  return engine;
}
