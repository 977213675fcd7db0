// Measuring the length of a 10-minute, 32-channel XM module through the engine's XM codec (the
// song run silently row by row to its end, its effects and envelopes stepped on every channel)
// against a plain walk of the same song's rows that only adds up row times, in the same iterations.
// Goal: the measurement at most a small multiple of the plain walk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/codecs/trackers/xm_module.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"
#include "audio/engine/tests/codecs/trackers/song_walk.h"
#include "bench/bench_support.h"

namespace {

constexpr int kChannels = 32;
// 10 minutes at speed 6 and tempo 125: 50 ticks a second, 5000 rows.
constexpr int kPatterns = 79;
constexpr int kRows = 64;

XmFileRecipe LongSong() {
  XmFileRecipe song;
  song.channels = kChannels;
  for (int i = 0; i < 4; ++i) {
    XmInstrumentRecipe instrument;
    XmSampleRecipe sample;
    sample.type = 0x11;
    for (int k = 0; k < 2000; ++k) sample.data.push_back(static_cast<int16_t>((k * (i + 3) * 97) % 40000 - 20000));
    sample.loopStart = 200;
    sample.loopLength = 3000;
    instrument.samples.push_back(sample);
    instrument.volume.points = {{0, 64}, {10, 40}, {40, 50}, {80, 0}};
    instrument.volume.flags = 3;
    instrument.volume.sustain = 2;
    instrument.fadeout = 200;
    instrument.vibratoDepth = 3;
    instrument.vibratoRate = 10;
    song.instruments.push_back(instrument);
  }
  song.orders.clear();
  for (int p = 0; p < kPatterns; ++p) {
    song.orders.push_back(p);
    song.AddPattern(kRows);
    for (int row = 0; row < kRows; ++row)
      for (int c = 0; c < kChannels; ++c) {
        XmCellRecipe& cell = song.Cell(static_cast<size_t>(p), row, c);
        if ((row + c) % 4 == 0) cell = {37 + (row + c + p) % 36, 1 + (c + p) % 4, 0x30 + (row % 32), 0, 0};
        else if ((row + c) % 4 == 2) cell = {0, 0, 0, c % 2 == 0 ? 4 : 10, 0x24};
      }
  }
  return song;
}

void BM_XmMeasureLengthPairedWithPlainWalk(benchmark::State& state) {
  const XmFileRecipe song = LongSong();
  const std::vector<unsigned char> bytes = song.Build();
  const std::vector<SongWalkPattern> patterns = SongWalkPatternsOf(song);
  AudioEngine* engine = nullptr;
  if (AudioEngineCreate(&engine) != 0 || engine->SelectOutputKind(kOutputKindNoSoundNonRealtime) != 0 ||
      engine->Init(8, 0, nullptr) != 0) {
    state.SkipWithError("the engine did not start");
    return;
  }
  CodecInstance* instance = nullptr;
  engine->plugins->CreateCodecInstance(GetXmCodecDescriptor(), &instance);
  instance->engine = engine;
  MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  file->Init(engine, 0, 0);
  file->Open(nullptr, 0, false, nullptr, 0);
  instance->AttachFile(file);
  if (instance->descriptor.open(&instance->state, kTrackerMeasureModes, nullptr) != 0) {
    state.SkipWithError("the module did not open");
    CodecInstance::Release(instance);
    engine->Release();
    return;
  }
  TrackerModule* module = TrackerCodec::ModuleOf(&instance->state);
  uint32_t frames = 0;
  double walkedMs = 0.0;
  RunPaired(
      state, "plain_row_walk", 1.0,
      [&] {
        frames = module->MeasureLength();
        benchmark::DoNotOptimize(frames);
      },
      [&] {
        walkedMs = WalkSongMilliseconds(song.orders, patterns, song.speed, song.tempo);
        benchmark::ClobberMemory();
      });
  state.counters["engine_ms"] = frames * 1000.0 / module->outputRate;
  state.counters["peer_ms"] = walkedMs;
  // Both give the song's length: the measurement in whole frames, the walk in exact milliseconds.
  if (std::abs(state.counters["engine_ms"] - walkedMs) > 25.0) state.SkipWithError("the two lengths disagree");
  CodecInstance::Release(instance);
  engine->Release();
}
BENCHMARK(BM_XmMeasureLengthPairedWithPlainWalk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
