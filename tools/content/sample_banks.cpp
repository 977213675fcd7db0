/*
 * Synthesises sine tones, codes them and packs them into two sound bank files, one of Vorbis
 * entries and one of fixed-format sounds. The bank builders return finished bytes in memory, and a
 * file is opened only once its bank is complete. One sine function feeds the Vorbis, ADPCM and PCM
 * paths, so all of them count time in frames at the same bank rate.
 */
#include "tools/content/sample_banks.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/tests/codecs/sound_bank_writer.h"
#include "audio/engine/tests/codecs/vorbis_packet_writer.h"

namespace {

constexpr uint32_t kToneSetupKey = 0x53414D31;
// Rate code 9 is 48 kHz; channel codes 0 mono and 1 stereo.
constexpr uint32_t kRateCode48k = 9;

// Closing can be what flushes the last buffered bytes, so a failed close also makes the result
// false. The folder has to exist, as fopen creates none.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr && std::fclose(file) != 0) return false;
  if (!written) std::fprintf(stderr, "make_scene: could not write %s\n", path.c_str());
  return written;
}

// The product starts as a double, so dividing by the rate keeps the fraction of a second.
float Sine(float amplitude, float frequency, uint32_t frame) {
  return amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * frame / kSampleBankRate));
}

// A Vorbis entry of long blocks covering frames frames of the sine on every channel.
bank_test::ContainerEntry VorbisSine(const char* name, int32_t channels, float frequency, uint32_t frames, uint32_t key) {
  vorbis_test::Encoder encoder;
  encoder.options.channels = channels;
  while (encoder.DecodedFrames() < frames) encoder.flags.push_back(1);
  // Whole blocks can decode to more frames than asked for. The surplus stays zero in the signal,
  // and lengthSamples below gives the requested count instead of the covered one.
  const int32_t covered = static_cast<int32_t>(encoder.DecodedFrames());
  // 12 dB below full scale, about 0.251.
  const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
  std::vector<float> signal(static_cast<size_t>(covered) * channels, 0.0f);
  for (uint32_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c) signal[static_cast<size_t>(f) * channels + c] = Sine(amplitude, frequency, f);
  encoder.Encode(signal, covered);
  bank_test::ContainerEntry entry;
  entry.rateCode = kRateCode48k;
  entry.channelCode = channels == 2 ? 1 : 0;
  entry.lengthSamples = frames;
  entry.data = bank_test::FramePackets(encoder.packets);
  entry.chunks = {bank_test::VorbisSetupChunk(4096, key, {}, vorbis_test::BuildSetup(encoder.options))};
  entry.name = name;
  return entry;
}

std::vector<unsigned char> SampleBank() {
  bank_test::ContainerBank bank;
  bank.format = kSoundBankFormatVorbis;
  bank.setupMode = 0;
  bank.entries.push_back(VorbisSine("tone", 2, kSampleBankToneFrequency, kSampleBankToneFrames, kToneSetupKey));
  // This entry and the next share a key because both are mono and so build their setup from the
  // same options; the stereo one above has its own.
  bank.entries.push_back(VorbisSine("hum", 1, 660.0f, 24000, kToneSetupKey + 1));
  bank_test::ContainerEntry loop = VorbisSine("loop", 1, 330.0f, 24000, kToneSetupKey + 1);
  bank_test::ContainerChunk points{kBankChunkNamedSyncPoints, {}};
  // Each point is a 32-bit offset followed by a name field of fixed size, padded with zeros. The
  // second point lies halfway through the 24000 frames.
  for (uint32_t offset : {0u, 12000u}) {
    bank_test::Put32(points.data, offset);
    std::vector<unsigned char> name(kBankSyncPointNameBytes, 0);
    const std::string text = offset == 0 ? "start" : "middle";
    std::copy(text.begin(), text.end(), name.begin());
    points.data.insert(points.data.end(), name.begin(), name.end());
  }
  // Two little-endian 32-bit frame numbers: 0x12C0 is 4800 and 0x5D7F is 23935, inside the 24000
  // frames. Chunks must be in place before the entry is pushed, since the bank receives a copy.
  loop.chunks.push_back({kBankChunkLoop, {0xC0, 0x12, 0, 0, 0x7F, 0x5D, 0, 0}});  // 4800 .. 23935
  loop.chunks.push_back(points);
  bank.entries.push_back(loop);
  return bank.Build();
}

// A mono sine coded as IMA ADPCM blocks by a plain step-table coder.
std::vector<unsigned char> ImaSine(float frequency, uint32_t blocks) {
  static const int kSteps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
      31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
      130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
      544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
      2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
      9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static const int kIndexSteps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  std::vector<unsigned char> out;
  int predictor = 0, index = 0;
  uint32_t frame = 0;
  const float amplitude = 0.25f * 32767.0f;
  for (uint32_t b = 0; b < blocks; ++b) {
    const int first = static_cast<int>(std::lround(Sine(amplitude, frequency, frame++)));
    // Every block opens with its first sample uncoded and the current step index, so it can be
    // decoded without the block before it. The index itself carries on across blocks.
    predictor = first;
    bank_test::Put16(out, static_cast<uint16_t>(static_cast<int16_t>(predictor)));
    out.push_back(static_cast<unsigned char>(index));
    out.push_back(0);
    unsigned char pending = 0;
    for (uint32_t i = 0; i < kImaAdpcmBlockSamples - 1; ++i) {
      const int target = static_cast<int>(std::lround(Sine(amplitude, frequency, frame++)));
      int step = kSteps[index];
      int diff = target - predictor;
      int code = 0;
      if (diff < 0) {
        code = 8;
        diff = -diff;
      }
      // Successive approximation with step, step / 2 and step / 4, while delta sums what a decoder
      // will add, including the constant step / 8. With step 7 and a difference of 10, bits 4 and
      // 2 are set, delta is 0 + 7 + 3 = 10, and the index rises by 6.
      int delta = step >> 3;
      if (diff >= step) { code |= 4; diff -= step; delta += step; }
      if (diff >= step >> 1) { code |= 2; diff -= step >> 1; delta += step >> 1; }
      if (diff >= step >> 2) { code |= 1; delta += step >> 2; }
      // Moves by the decoded delta, not to the target, so the coder stays level with a decoder and
      // rounding errors do not pile up.
      predictor += (code & 8) != 0 ? -delta : delta;
      predictor = predictor > 32767 ? 32767 : predictor < -32768 ? -32768 : predictor;
      index += kIndexSteps[code & 7];
      // Keeps the index within the 89 steps of the table.
      index = index < 0 ? 0 : index > 88 ? 88 : index;
      // Two codes share a byte, the earlier one in the low half.
      if ((i & 1) == 0) {
        pending = static_cast<unsigned char>(code);
      } else {
        out.push_back(static_cast<unsigned char>(pending | code << 4));
      }
    }
    // A block of 64 samples has 63 codes after its header, so the last one fills a byte alone.
    out.push_back(pending);
  }
  return out;
}

std::vector<unsigned char> EffectsBank() {
  bank_test::FixedBank bank;
  bank_test::FixedSound ima;
  ima.name = "click";
  ima.flags = kFixedSoundIma;
  ima.rate = kSampleBankRate;
  // Must agree with the 100 blocks coded below, at 64 samples each.
  ima.lengthSamples = 64 * 100;
  ima.data = ImaSine(550.0f, 100);
  bank_test::FixedSound pcm;
  pcm.name = "buzz";
  pcm.flags = kFixedSoundPcm16 | kFixedSoundLoop;
  pcm.rate = kSampleBankRate;
  pcm.lengthSamples = 9600;
  std::vector<int16_t> samples;
  for (uint32_t f = 0; f < pcm.lengthSamples; ++f)
    samples.push_back(static_cast<int16_t>(std::lround(Sine(0.25f * 32767.0f, 220.0f, f))));
  pcm.data = bank_test::Pcm16Bytes(samples);
  pcm.loopStart = 0;
  // The last frame, counted from 0. At 48 kHz the 9600 frames hold 44 whole periods of 220 Hz, so
  // the wave joins up where it loops.
  pcm.loopEnd = 9599;
  bank.sounds = {ima, pcm};
  return bank.Build();
}

}  // namespace

// The second bank is neither built nor written when the first fails, so true means both files were
// written.
bool WriteSampleBanks(const char* folder) {
  const std::string root = std::string(folder) + "/";
  return WriteFile(root + kSampleBankPath, SampleBank()) && WriteFile(root + kSampleEffectsBankPath, EffectsBank());
}
