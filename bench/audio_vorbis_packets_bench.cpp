// Bare Vorbis packets, two pairs in the same iterations:
// - 60 s of 44.1 kHz stereo (five seconds made by the tests' writer, repeated) read through the
//   embedded packet codec over a memory file against the bare packet decoder looping over the same
//   packets. Reports the real-time factor of the codec path and the ratio to the bare decoder (goal:
//   at most 1.5: framing, file reads and copying are the codec's only extra), and the setup
//   acquisitions per key (goal: 1, every open after the first shares the cached setup);
// - 60 s of a 44.1 kHz stereo sine made by the stock encoder, its packets decoded to 16 bits by our
//   packet decoder against libvorbis (vorbis_synthesis, vorbis_synthesis_pcmout, the same rounding)
//   on the same packets; goal: at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/engine/codecs/vorbis/compact_vorbis_decoder.h"
#include "audio/engine/codecs/vorbis/embedded_vorbis_codec.h"
#include "audio/engine/codecs/vorbis/vorbis_setup_cache.h"
#include "audio/engine/tests/codecs/vorbis_packet_writer.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"
#include "bench/bench_support.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 44100;
constexpr uint32_t kKey = 0xBE7C;

struct Fixture {
  std::vector<std::vector<unsigned char>> packets;
  std::vector<unsigned char> setup;
  std::vector<unsigned char> file;  // 2-byte length prefixes
  int64_t frames = 0;
};

const Fixture& GetFixture() {
  static const Fixture fixture = [] {
    Fixture f;
    vorbis_test::Encoder e;
    e.options.channels = 2;
    // About five seconds of long blocks with a short pair now and then.
    for (int32_t i = 0; i < 216; ++i) e.flags.push_back(i % 24 == 11 || i % 24 == 12 ? 0 : 1);
    int32_t frames = static_cast<int32_t>(e.DecodedFrames());
    std::vector<float> source(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
      source[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440.0 * i / kRate) +
                                         0.1 * std::sin(2 * M_PI * 3100.0 * i / kRate));
      source[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 660.0 * i / kRate));
    }
    e.Encode(source, frames);
    f.setup = vorbis_test::BuildSetup(e.options);
    int32_t repeats = (kSeconds * kRate + frames - 1) / frames;
    for (int32_t r = 0; r < repeats; ++r) {
      for (const auto& p : e.packets) {
        f.packets.push_back(p);
        f.file.push_back(static_cast<unsigned char>(p.size() & 0xFF));
        f.file.push_back(static_cast<unsigned char>(p.size() >> 8));
        f.file.insert(f.file.end(), p.begin(), p.end());
      }
    }
    return f;
  }();
  return fixture;
}

struct PacketFile {
  const std::vector<unsigned char>* bytes;
  uint32_t position = 0;
  static int32_t Read(void* file, void* buffer, uint32_t wanted, uint32_t* read) {
    auto* f = static_cast<PacketFile*>(file);
    uint32_t size = static_cast<uint32_t>(f->bytes->size());
    uint32_t n = f->position < size ? std::min(size - f->position, wanted) : 0;
    if (n) std::memcpy(buffer, f->bytes->data() + f->position, n);
    f->position += n;
    *read = n;
    return 0;
  }
  static int32_t Seek(void* file, uint32_t position) {
    static_cast<PacketFile*>(file)->position = position;
    return 0;
  }
};

// Our packet decoder on its own over packets [begin, end) with the cached setup of key; every
// packet's frames go to take(block, frames) as 16-bit stereo.
template <class Take>
void DecodeStereoPackets(uint32_t key, const std::vector<unsigned char>* begin, const std::vector<unsigned char>* end,
                         Take&& take) {
  VorbisSetupRecord* setup = nullptr;
  size_t size = 0;
  VorbisSetupCache::Find(key, &setup, &size);
  VorbisStreamInfo info;
  info.channels = 2;
  info.rate = kRate;
  info.setup = setup;
  std::vector<float> storage(2 * (kVorbisPcmFloats + kVorbisOverlapFloats));
  float* pcm[2] = {storage.data(), storage.data() + kVorbisPcmFloats};
  float* overlap[2] = {storage.data() + 2 * kVorbisPcmFloats,
                       storage.data() + 2 * kVorbisPcmFloats + kVorbisOverlapFloats};
  CompactVorbisDecoder d;
  d.info = &info;
  d.pcm = pcm;
  d.overlap = overlap;
  CompactVorbisDecoder::Reset(&d);
  int16_t block[2 * kVorbisPcmFloats];
  for (const std::vector<unsigned char>* p = begin; p != end; ++p) {
    VorbisBitReader r;
    VorbisBitReader::Init(&r, p->data(), static_cast<int64_t>(p->size()));
    CompactVorbisDecoder::DecodePacket(&d, &r, 1);
    const int32_t n = CompactVorbisDecoder::ReadPcm16(&d, block, kVorbisPcmFloats);
    CompactVorbisDecoder::Consume(&d, n);
    take(block, n);
  }
}

void BM_VorbisPacketsCodecPairedWithBareDecoder(benchmark::State& state) {
  const Fixture& f = GetFixture();
  std::vector<int16_t> buffer(8192);
  int32_t acquisitions = 0;
  uint64_t codecBytes = 0, bareFrames = 0;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      // One acquire per open; only the first one decodes the setup.
      if (VorbisSetupCache::EntryCount() == 0) ++acquisitions;
      VorbisSetupCache::Acquire(2, kRate, kKey, f.setup.data(), static_cast<uint32_t>(f.setup.size()));
      auto record = std::make_unique<EmbeddedVorbisCodecRecord>();
      PacketFile file{&f.file};
      record->instance.state.fileHandle = &file;
      record->instance.state.readFile = PacketFile::Read;
      record->instance.state.seekFile = PacketFile::Seek;
      record->fields.prefixBytes = record->fields.headerBytes = 2;
      EmbeddedVorbisCodec::AttachSetup(record.get(), 2, kRate, kKey, nullptr, 0, 0);
      codecBytes = 0;
      for (;;) {
        uint32_t got = 0;
        int32_t result = EmbeddedVorbisCodec::Read(&record->instance.state, buffer.data(),
                                                   static_cast<uint32_t>(buffer.size() * 2), &got);
        codecBytes += got;
        if (result != 0 || got == 0) break;
      }
      benchmark::DoNotOptimize(buffer.data());
      EmbeddedVorbisCodec::Close(&record->instance.state);
    });
    times.peer += TimeNanoseconds([&] {
      bareFrames = 0;
      DecodeStereoPackets(kKey, f.packets.data(), f.packets.data() + f.packets.size(), [&](const int16_t* block, int32_t n) {
        benchmark::DoNotOptimize(block);
        bareFrames += static_cast<uint64_t>(n);
      });
      benchmark::DoNotOptimize(buffer.data());
    });
  }
  times.Report(state, "bare_decoder", static_cast<double>(kSeconds) * kRate);
  state.counters["realtime_factor"] = kSeconds * 1e9 * state.iterations() / times.engine;
  state.counters["codec_frames"] = static_cast<double>(codecBytes / 4);
  state.counters["bare_frames"] = static_cast<double>(bareFrames);
  // Every open acquired the key; the cache decoded it once.
  state.counters["setup_decodes_per_key"] = acquisitions;
  while (VorbisSetupCache::EntryCount() > 0) VorbisSetupCache::Release(kKey);
}
BENCHMARK(BM_VorbisPacketsCodecPairedWithBareDecoder)->Unit(benchmark::kMillisecond);

// The stock encoder's packets of a 60 s stereo sine at 44.1 kHz (block sizes 256 and 2048).
const std::vector<std::vector<unsigned char>>& EncoderPackets() {
  static const std::vector<std::vector<unsigned char>> packets =
      OggPackets(EncodeSine(2, kRate, kSeconds * kRate, 1000.0f, 0.5f, {}, true));
  return packets;
}

void BM_VorbisPacketsDecoderPairedWithLibvorbis(benchmark::State& state) {
  const std::vector<std::vector<unsigned char>>& packets = EncoderPackets();
  if (packets.size() < 4) {
    state.SkipWithError("the stock encoder made no stream");
    return;
  }
  constexpr uint32_t kEncoderKey = 0xE7C0;
  const std::vector<unsigned char>& setupPacket = packets[2];
  // Both sides write into a new block of the whole length every run.
  const size_t samples = static_cast<size_t>(kSeconds + 1) * kRate * 2;
  std::vector<int16_t> ours, reference;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      ours = std::vector<int16_t>();
      ours.reserve(samples);
      VorbisSetupCache::Acquire(2, kRate, kEncoderKey, setupPacket.data(), static_cast<uint32_t>(setupPacket.size()));
      DecodeStereoPackets(kEncoderKey, packets.data() + 3, packets.data() + packets.size(),
                          [&](const int16_t* block, int32_t n) { ours.insert(ours.end(), block, block + 2 * n); });
      VorbisSetupCache::Release(kEncoderKey);
      benchmark::DoNotOptimize(ours.data());
    });
    times.peer += TimeNanoseconds([&] {
      reference = ReferenceDecode(packets, 2, samples);
      benchmark::DoNotOptimize(reference.data());
    });
  }
  times.Report(state, "libvorbis", static_cast<double>(kSeconds) * kRate);
  const size_t common = std::min(ours.size(), reference.size());
  int32_t worst = 0;
  for (size_t i = 0; i < common; ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
  state.counters["frames"] = static_cast<double>(common / 2);
  state.counters["worst_lsb"] = worst;
}
BENCHMARK(BM_VorbisPacketsDecoderPairedWithLibvorbis)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
