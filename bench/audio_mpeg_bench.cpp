// MPEG audio decoding: 60 s of 192 kbit/s, 48 kHz stereo layer III and layer II (made by the tests'
// encoder from a two-tone signal) decoded through the engine's MPEG codec over a memory file against
// the bare frame decoder walking the same bytes, in the same iterations. Reports the real-time
// factor of the codec path (goal: at least 100 on one core) and the ratio to the bare decoder (the
// codec's file and frame-search overhead). The frame index of a 10 MB file is built reading every
// byte at most once (bytes_read_per_byte at most 1).
// The same decodes and the same index against libmpg123 on the same bytes from memory: its open and
// mpg123_read to the end (16-bit output as ours; goal: at most 1.5), and its open and mpg123_scan,
// which walks every frame header for the exact length as the index does (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/codecs/mpeg/mpeg_audio_codec.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/tests/codecs/mpeg_test_encoder.h"
#include "audio/engine/tests/codecs/mpg123_decoder.h"
#include "audio/engine/tests/codecs/mpeg_test_support.h"
#include "bench/bench_support.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 48000;

// Six seconds encoded once and repeated (every frame stands alone: no reservoir reaches back).
std::vector<unsigned char> Fixture(int layer) {
  mpeg_test::Signal source = mpeg_test::Sine(2, kRate, 440.0, 0.4, static_cast<size_t>(kRate) * 6);
  for (size_t i = 0; i < source[1].size(); ++i) source[1][i] += 0.2 * std::sin(2 * M_PI * 3100.0 * i / kRate);
  const std::vector<unsigned char> piece =
      layer == 2 ? mpeg_test::EncodeLayer2(source, 10) : mpeg_test::EncodeLayer3(source, mpeg_test::Layer3Options());
  std::vector<unsigned char> all;
  for (int i = 0; i < kSeconds / 6; ++i) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

class CountingFile : public MemoryAudioFile {
 public:
  CountingFile(const void* data, uint32_t length) : MemoryAudioFile(data, length) {}
  uint64_t bytesRead = 0;

 protected:
  int32_t ReadSource(void* destination, uint32_t size, uint32_t* read) override {
    const int32_t result = MemoryAudioFile::ReadSource(destination, size, read);
    bytesRead += *read;
    return result;
  }
};

CodecInstance* OpenCodec(PluginRegistry& registry, const std::vector<unsigned char>& bytes, uint32_t mode,
                         CountingFile** fileOut = nullptr) {
  CodecInstance* instance = nullptr;
  registry.CreateCodecInstance(GetMpegAudioCodecDescriptor(), &instance);
  CountingFile* file = MakeAudioFile<CountingFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  file->Init(nullptr, 0, 0);
  file->Open(nullptr, 0, false, nullptr, 0);
  instance->AttachFile(file);
  if (fileOut != nullptr) *fileOut = file;
  if (instance->descriptor.open(&instance->state, mode, nullptr) != 0) {
    CodecInstance::Release(instance);
    return nullptr;
  }
  return instance;
}

// The layer III fixture repeated to 10 MB.
std::vector<unsigned char> TenMegabytes() {
  std::vector<unsigned char> bytes;
  const std::vector<unsigned char> minute = Fixture(3);
  while (bytes.size() < 10u << 20) bytes.insert(bytes.end(), minute.begin(), minute.end());
  bytes.resize(10u << 20);
  return bytes;
}

// The codec's open and reads to the end; the bytes it gave.
uint64_t DecodeThroughCodec(PluginRegistry& registry, const std::vector<unsigned char>& bytes,
                            std::vector<unsigned char>* buffer) {
  CodecInstance* codec = OpenCodec(registry, bytes, 0);
  uint64_t total = 0;
  for (;;) {
    uint32_t got = 0;
    const int32_t result = codec->Read(buffer->data(), static_cast<uint32_t>(buffer->size()), &got);
    total += got;
    if (result != 0 || got == 0) break;
  }
  benchmark::DoNotOptimize(buffer->data());
  CodecInstance::Release(codec);
  return total;
}

void DecodePaired(benchmark::State& state, int layer) {
  const std::vector<unsigned char> bytes = Fixture(layer);
  PluginRegistry registry;
  std::vector<unsigned char> buffer(16384);
  uint64_t engineBytes = 0;
  uint64_t bareBytes = 0;
  double engineNs = 0;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { engineBytes = DecodeThroughCodec(registry, bytes, &buffer); });
    times.peer += TimeNanoseconds([&] {
      mpeg_test::DecoderRecord decoder(2);
      bareBytes = decoder.DecodeAll(bytes).size() * 2;
    });
  }
  engineNs = times.engine / static_cast<double>(state.iterations());
  times.Report(state, "bare_decoder", static_cast<double>(kSeconds) * kRate);
  state.counters["realtime_factor"] = kSeconds * 1e9 / engineNs;
  state.counters["engine_bytes"] = static_cast<double>(engineBytes);
  state.counters["bare_bytes"] = static_cast<double>(bareBytes);
}

// The codec's open and reads to the end against libmpg123's open and reads of the same bytes.
void DecodePairedWithLibmpg123(benchmark::State& state, int layer) {
  const std::vector<unsigned char> bytes = Fixture(layer);
  PluginRegistry registry;
  std::vector<unsigned char> buffer(16384);
  Mpg123Decoder peer;
  uint64_t engineBytes = 0;
  size_t peerBytes = 0;
  RunPaired(
      state, "libmpg123", static_cast<double>(kSeconds) * kRate,
      [&] { engineBytes = DecodeThroughCodec(registry, bytes, &buffer); },
      [&] {
        peerBytes = peer.Open(bytes) ? peer.DecodeAll(&buffer) : 0;
        peer.Close();
        benchmark::DoNotOptimize(buffer.data());
      });
  state.counters["engine_bytes"] = static_cast<double>(engineBytes);
  state.counters["peer_bytes"] = static_cast<double>(peerBytes);
  if (peerBytes == 0 || engineBytes == 0) state.SkipWithError("a decoder produced nothing");
}
void BM_MpegLayer3DecodePairedWithLibmpg123(benchmark::State& state) { DecodePairedWithLibmpg123(state, 3); }
void BM_MpegLayer2DecodePairedWithLibmpg123(benchmark::State& state) { DecodePairedWithLibmpg123(state, 2); }
BENCHMARK(BM_MpegLayer3DecodePairedWithLibmpg123)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegLayer2DecodePairedWithLibmpg123)->Unit(benchmark::kMillisecond);

void BM_MpegLayer3DecodePairedWithBareDecoder(benchmark::State& state) { DecodePaired(state, 3); }
void BM_MpegLayer2DecodePairedWithBareDecoder(benchmark::State& state) { DecodePaired(state, 2); }
BENCHMARK(BM_MpegLayer3DecodePairedWithBareDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegLayer2DecodePairedWithBareDecoder)->Unit(benchmark::kMillisecond);

// The length in samples from an open with the frame index; *read the file's bytes read.
uint32_t IndexedLength(PluginRegistry& registry, const std::vector<unsigned char>& bytes, uint64_t* read) {
  CountingFile* file = nullptr;
  CodecInstance* codec = OpenCodec(registry, bytes, kMpegModeFrameIndex, &file);
  *read = file->bytesRead;
  const uint32_t samples = codec->state.waveFormats->lengthSamples;
  CodecInstance::Release(codec);
  return samples;
}

// The frame index of a 10 MB layer III file against opening without it.
void BM_MpegFrameIndexPairedWithPlainOpen(benchmark::State& state) {
  const std::vector<unsigned char> bytes = TenMegabytes();
  PluginRegistry registry;
  uint64_t indexRead = 0;
  uint32_t frames = 0;
  RunPaired(
      state, "plain_open", 1.0,
      [&] { frames = IndexedLength(registry, bytes, &indexRead) / 1152; },
      [&] {
        CodecInstance* codec = OpenCodec(registry, bytes, 0);
        CodecInstance::Release(codec);
      });
  state.counters["bytes_read_per_byte"] = static_cast<double>(indexRead) / static_cast<double>(bytes.size());
  state.counters["frames"] = frames;
}
BENCHMARK(BM_MpegFrameIndexPairedWithPlainOpen)->Unit(benchmark::kMillisecond);

// The same index against libmpg123's open and mpg123_scan of the same 10 MB; both give the length.
void BM_MpegFrameIndexPairedWithMpg123Scan(benchmark::State& state) {
  const std::vector<unsigned char> bytes = TenMegabytes();
  PluginRegistry registry;
  Mpg123Decoder peer;
  uint64_t indexRead = 0;
  uint32_t engineSamples = 0;
  off_t peerSamples = 0;
  RunPaired(
      state, "mpg123_scan", 1.0,
      [&] { engineSamples = IndexedLength(registry, bytes, &indexRead); },
      [&] {
        peerSamples = peer.Open(bytes) ? peer.ScanLength() : -1;
        peer.Close();
      });
  state.counters["engine_samples"] = engineSamples;
  state.counters["peer_samples"] = static_cast<double>(peerSamples);
}
BENCHMARK(BM_MpegFrameIndexPairedWithMpg123Scan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
