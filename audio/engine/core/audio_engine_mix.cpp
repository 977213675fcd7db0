// The engine's mix callback: what an output pulls, in the engine's mix format.
#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_convert_unit.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/dsp/speaker_level_matrix.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/sample_conversion.h"
#include "audio/engine/dsp/six_to_two_filter.h"
#include "audio/engine/output/sample_format_size.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"

int32_t AudioEngine::MixIntoOutput(AudioEngine* engine, void* buffer, uint32_t frames) {
  if (engine == nullptr || buffer == nullptr || frames == 0) return kAudioInvalidArgument;
  int32_t channels = 0;
  ::GetLayoutChannelCount(engine->speakerLayout, engine->outputChannels, &channels);
  uint32_t bytes = 0;
  int32_t result = SampleFormatBytes(engine->mixFormat, frames, channels, &bytes);
  if (result != kAudioOk) return result;
  uint32_t frameBytes = 0;
  SampleFormatBytes(engine->mixFormat, 1, channels, &frameBytes);
  uint32_t now = 0;
  GetAudioClockMs(&now);
  // What the capture devices recorded since the last block reaches its sounds first.
  if (engine->output != nullptr) engine->output->UpdateRecordings();
  // A change that found no memory stays pending and is tried again next block; this block is silent
  // (the failed allocation was announced as kind 2 by the memory).
  const bool ready = engine->graphReady && engine->outputUnit != nullptr;
  if (!ready || engine->ApplyGraphChanges(true, nullptr) == kAudioOutOfMemory) {
    std::memset(buffer, 0, bytes);
    engine->mixClock += frames;
    engine->lastMixTime.store(now, std::memory_order_relaxed);
    return kAudioOk;
  }
  unsigned char* out = static_cast<unsigned char*>(buffer);
  const uint32_t pieceLength = static_cast<uint32_t>(std::max(engine->mixBlockLength, 1));
  for (uint32_t done = 0; done < frames;) {
    const uint32_t piece = std::min(frames - done, pieceLength);
    unsigned char* target = out + static_cast<size_t>(done) * frameBytes;
    // The root reads the graph and writes the piece in the output's format.
    engine->mixing.store(true, std::memory_order_relaxed);
    AudioLock::Enter(engine->graphLock);
    const uint32_t tick = engine->defaultClock.tick.load(std::memory_order_relaxed);
    const int32_t converted = engine->outputUnit->Convert(target, piece, engine->speakerLayout, tick);
    AudioLock::Leave(engine->graphLock);
    engine->defaultClock.tick.store(tick + 1 == 0 ? 1 : tick + 1, std::memory_order_relaxed);
    engine->mixClock += piece;
    engine->mixing.store(false, std::memory_order_relaxed);
    if (converted != kAudioOk) std::memset(target, 0, static_cast<size_t>(piece) * frameBytes);
    done += piece;
  }
  engine->lastMixTime.store(now, std::memory_order_relaxed);
  return kAudioOk;
}
