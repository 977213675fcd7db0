#include "audio/engine/tests/codecs/trackers/tracker_codec_fuzzer.h"

#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"

namespace {

// A module unit at depth 0 feeds channel heads at 1, their filters and readers below.
constexpr int kModuleDepths = 5;
constexpr int kModuleConnections = 2048;

}  // namespace

AudioEngine* TrackerFuzzEngine() {
  // The connection records of a module with a filter unit per real voice.
  static AudioEngine* engine = MakeWarmFuzzEngine(kModuleDepths, kModuleConnections);
  return engine;
}
