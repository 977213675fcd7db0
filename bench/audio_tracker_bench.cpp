// The tracker codecs' costs, each against a plain peer in the same iterations:
// - measuring the length of a 10-minute, 32-channel XM module through the engine's XM codec (the
//   song run silently row by row to its end, its effects and envelopes stepped on every channel)
//   against a plain walk of the same song's rows that only adds up row times; goal: a small multiple;
// - opening an IT file with 8 MB of samples in the later compression (the whole open: headers,
//   patterns, sounds, decoding, units) against a plain bit-by-bit decoder of the same data; goal:
//   at most 1.0;
// - one tick of a 64-channel IT song in instrument mode (rows, effects, envelopes and every voice
//   update) against a plain loop of the same arithmetic per voice; goal: the tick under 1 % of a
//   1024-frame block at 48 kHz (21.33 ms), printed as tick_percent_of_block;
// - rendering 20 s of the same song as IT, XM, S3M and MOD (16 channels, 8 for the MOD; notes,
//   vibrato and volume slides) into 16-bit stereo at 48 kHz through the codec's read against
//   libxmp's xmp_play_buffer of the same 20 s of the same file (linear interpolation in both); the
//   opens are outside the timings; goal: at most 1.5.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/codecs/trackers/it_module.h"
#include "audio/engine/codecs/trackers/xm_module.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/codecs/trackers/mod_module.h"
#include "audio/engine/codecs/trackers/s3m_module.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"
#include "audio/engine/tests/codecs/trackers/peer_songs.h"
#include "audio/engine/tests/codecs/trackers/xmp_player.h"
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

// An engine without a device and a codec instance on bytes in memory.
struct OpenedCodec {
  AudioEngine* engine = nullptr;
  CodecInstance* instance = nullptr;
  bool Start() {
    return AudioEngineCreate(&engine) == 0 && engine->SelectOutputKind(kOutputKindNoSoundNonRealtime) == 0 &&
           engine->Init(8, 0, nullptr) == 0;
  }
  int32_t Open(const CodecDescriptor* descriptor, const std::vector<unsigned char>& bytes, uint32_t mode) {
    engine->plugins->CreateCodecInstance(descriptor, &instance);
    instance->engine = engine;
    MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Init(engine, 0, 0);
    file->Open(nullptr, 0, false, nullptr, 0);
    instance->AttachFile(file);
    return instance->descriptor.open(&instance->state, mode, nullptr);
  }
  void Close() {
    if (instance != nullptr) CodecInstance::Release(instance);
    instance = nullptr;
  }
  ~OpenedCodec() {
    Close();
    if (engine != nullptr) engine->Release();
  }
};

// The later compression decoded one bit at a time: the rules written out plainly.
struct PlainBits {
  const unsigned char* data;
  size_t size;
  size_t bit = 0;
  uint32_t Take(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      const size_t byte = bit / 8;
      if (byte < size && ((data[byte] >> (bit % 8)) & 1) != 0) value |= 1u << i;
    }
    return value;
  }
};

size_t PlainDecode16(const std::vector<unsigned char>& packed, std::vector<int16_t>* out, size_t frames) {
  size_t at = 0, produced = 0;
  while (produced < frames && at + 2 <= packed.size()) {
    const size_t bytes = static_cast<size_t>(packed[at] | packed[at + 1] << 8);
    PlainBits bits{packed.data() + at + 2, bytes};
    at += 2 + bytes;
    int width = 17;
    uint16_t d1 = 0, d2 = 0;
    for (size_t inBlock = 0; inBlock < 0x4000 && produced < frames;) {
      const uint32_t v = bits.Take(width);
      if (width <= 6) {
        if (v == 1u << (width - 1)) {
          const int n = static_cast<int>(bits.Take(4)) + 1;
          width = n < width ? n : n + 1;
          continue;
        }
      } else if (width <= 16) {
        const uint32_t border = (0xFFFFu >> (17 - width)) - 8;
        if (v > border && v <= border + 16) {
          const int n = static_cast<int>(v - border);
          width = n < width ? n : n + 1;
          continue;
        }
      } else if ((v & 0x10000) != 0) {
        width = static_cast<int>(v & 0xFF) + 1;
        continue;
      }
      int32_t value = static_cast<int32_t>(v);
      if (width < 16) value = static_cast<int32_t>(v << (32 - width)) >> (32 - width);
      d1 = static_cast<uint16_t>(d1 + value);
      d2 = static_cast<uint16_t>(d2 + d1);
      (*out)[produced++] = static_cast<int16_t>(d2);
      ++inBlock;
    }
  }
  return produced;
}

void BM_ItOpenOfCompressedSamplesPairedWithPlainDecoder(benchmark::State& state) {
  // 8 MB of 16-bit values in 16 samples.
  constexpr size_t kFrames = 256 * 1024;
  ItFileRecipe song;
  song.compatible = 0x215;
  song.AddPattern();
  uint32_t x = 7;
  for (int s = 0; s < 16; ++s) {
    ItSampleRecipe sample;
    sample.flags = 0x08 | 0x02;
    sample.convert = 5;
    sample.channels.emplace_back();
    int32_t level = 0;
    for (size_t k = 0; k < kFrames; ++k) {
      x = x * 1664525u + 1013904223u;
      level += static_cast<int32_t>((x >> 24) & 63) - 32;
      sample.channels[0].push_back(static_cast<int16_t>(level * 16));
    }
    song.samples.push_back(sample);
  }
  const std::vector<unsigned char> bytes = song.Build();
  std::vector<std::vector<unsigned char>> packed;
  for (const ItSampleRecipe& sample : song.samples) packed.push_back(ItCompress(sample.channels[0], true, true));
  std::vector<int16_t> plain(kFrames);
  OpenedCodec codec;
  if (!codec.Start()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  bool opened = true;
  size_t decoded = 0;
  RunPaired(
      state, "plain_decoder", static_cast<double>(kFrames * 16 * 2),
      [&] {
        opened = opened && codec.Open(GetItCodecDescriptor(), bytes, 0) == kAudioOk;
        codec.Close();
      },
      [&] {
        decoded = 0;
        for (const std::vector<unsigned char>& one : packed) decoded += PlainDecode16(one, &plain, kFrames);
        benchmark::DoNotOptimize(plain.data());
      });
  if (!opened) state.SkipWithError("the module did not open");
  if (decoded != kFrames * 16 || plain.back() != song.samples.back().channels[0].back())
    state.SkipWithError("the plain decoder disagrees with the written values");
}
BENCHMARK(BM_ItOpenOfCompressedSamplesPairedWithPlainDecoder)->Unit(benchmark::kMillisecond);

void BM_ItTickOf64ChannelsPairedWithPlainVoiceLoop(benchmark::State& state) {
  ItFileRecipe song;
  song.flags = 0x08 | 0x04;
  ItSampleRecipe sample;
  sample.flags = 0x10;
  sample.loopBegin = 100;
  sample.loopEnd = 4000;
  sample.vibratoDepth = 4;
  sample.vibratoRate = 8;
  sample.vibratoSpeed = 6;
  sample.channels.emplace_back();
  for (int k = 0; k < 4000; ++k) sample.channels[0].push_back(static_cast<int16_t>(static_cast<int8_t>(k * 13)));
  song.samples.push_back(sample);
  ItInstrumentRecipe instrument;
  instrument.newNoteAction = 2;
  instrument.fadeout = 8;
  instrument.volume.flags = 0x03;
  instrument.volume.nodes = {{64, 0}, {30, 20}, {50, 40}, {10, 80}};
  instrument.volume.loopBegin = 1;
  instrument.volume.loopEnd = 2;
  instrument.panning.flags = 0x01;
  instrument.panning.nodes = {{-20, 0}, {20, 30}};
  instrument.pitch.flags = 0x01;
  instrument.pitch.nodes = {{0, 0}, {4, 50}};
  song.instruments.push_back(instrument);
  song.orders = {0, 255};
  song.AddPattern(64, 64);
  const int commands[] = {8, 4, 18, 10, 25, 7};
  for (int row = 0; row < 64; ++row)
    for (int c = 0; c < 64; ++c) {
      ItCellRecipe& cell = song.Cell(0, row, c);
      if ((row + c) % 8 == 0) cell = {36 + (row + c) % 48, 1, 48, 0, 0};
      else cell = {-1, 0, -1, commands[(row + c) % 6], 0x34};
    }
  const std::vector<unsigned char> bytes = song.Build();
  OpenedCodec codec;
  if (!codec.Start() || codec.Open(GetItCodecDescriptor(), bytes, 0) != kAudioOk) {
    state.SkipWithError("the module did not open");
    return;
  }
  TrackerModule* module = TrackerCodec::ModuleOf(&codec.instance->state);
  // Every channel sounding before the timing starts.
  for (int t = 0; t < 48; ++t) module->Tick(true);
  std::vector<double> levels(64);
  std::vector<int32_t> frequencies(64);
  uint32_t seed = 1;
  RunPaired(
      state, "plain_voice_loop", 1.0, [&] { module->Tick(true); },
      [&] {
        for (size_t v = 0; v < 64; ++v) {
          seed = seed * 1103515245u + 12345u;
          const int32_t period = 3000 + static_cast<int32_t>(seed >> 22);
          frequencies[v] = static_cast<int32_t>(8363.0 * std::exp2((3840 - period) / 768.0));
          levels[v] = static_cast<double>(seed & 63) * 64.0 * 1024.0 * 64.0 * 64.0 * 128.0 * 128.0 / 1e15;
        }
        benchmark::DoNotOptimize(frequencies.data());
        benchmark::DoNotOptimize(levels.data());
      });
  const double blockNs = 1024.0 / 48000.0 * 1e9;
  state.counters["tick_percent_of_block"] = state.counters["engine_ns"] / blockNs * 100.0;
}
BENCHMARK(BM_ItTickOf64ChannelsPairedWithPlainVoiceLoop)->Unit(benchmark::kMicrosecond);

// The song rendered for `kRenderSeconds` through the codec and through libxmp in turn, each from a
// fresh open that is not timed.
constexpr int kRenderSeconds = 20;

void RenderPairedWithLibxmp(benchmark::State& state, const CodecDescriptor* descriptor,
                            const std::vector<unsigned char>& bytes) {
  OpenedCodec codec;
  if (!codec.Start()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  const int rate = codec.engine->mixRate;
  const size_t frames = static_cast<size_t>(rate) * kRenderSeconds;
  constexpr size_t kBlock = 4096;
  std::vector<int16_t> block(kBlock * 2);
  XmpPlayer peer;
  PairedTimes times;
  bool ok = true;
  for (auto _ : state) {
    ok = ok && codec.Open(descriptor, bytes, 0) == kAudioOk;
    if (!ok) break;
    times.engine += TimeNanoseconds([&] {
      for (size_t done = 0; done < frames; done += kBlock) {
        uint32_t delivered = 0;
        TrackerCodec::Read(&codec.instance->state, block.data(), static_cast<uint32_t>(kBlock * 4), &delivered);
      }
      benchmark::DoNotOptimize(block.data());
    });
    codec.Close();
    ok = ok && peer.Open(bytes, rate);
    if (!ok) break;
    times.peer += TimeNanoseconds([&] {
      for (size_t done = 0; done < frames; done += kBlock) peer.Render(block.data(), kBlock);
      benchmark::DoNotOptimize(block.data());
    });
    peer.Close();
  }
  if (!ok) {
    state.SkipWithError("a player did not open the module");
    return;
  }
  times.Report(state, "libxmp", static_cast<double>(frames));
}

void BM_ItRenderPairedWithLibxmp(benchmark::State& state) {
  RenderPairedWithLibxmp(state, GetItCodecDescriptor(), peer_songs::It({16, 4, true}));
}
void BM_XmRenderPairedWithLibxmp(benchmark::State& state) {
  RenderPairedWithLibxmp(state, GetXmCodecDescriptor(), peer_songs::Xm({16, 4, true}));
}
void BM_S3mRenderPairedWithLibxmp(benchmark::State& state) {
  RenderPairedWithLibxmp(state, GetS3mCodecDescriptor(), peer_songs::S3m({16, 4, true}));
}
void BM_ModRenderPairedWithLibxmp(benchmark::State& state) {
  RenderPairedWithLibxmp(state, GetModCodecDescriptor(), peer_songs::Mod({8, 4, true}));
}
BENCHMARK(BM_ItRenderPairedWithLibxmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmRenderPairedWithLibxmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_S3mRenderPairedWithLibxmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModRenderPairedWithLibxmp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
