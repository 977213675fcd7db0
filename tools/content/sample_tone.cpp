/*
 * Builds a mono 16-bit sine tone in memory, compresses it to 4-bit IMA ADPCM and writes it as a
 * WAV file. The encoder cuts the samples into fixed-size blocks, and within a block each code
 * depends on the predictor and step index left by the code before it, so samples must be encoded
 * in order. The finished blocks are then wrapped in little-endian RIFF chunks, whose sizes are
 * computed from the block data.
 */
#include "tools/content/sample_tone.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kBlockSamples = 64;
// A 4-byte header plus 32 bytes of two codes each; the header itself carries the block's first
// sample.
constexpr int kBlockBytes = 36;
constexpr float kToneAmplitude = 0.5f;

const int kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
                        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
                        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
                        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
                        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
                        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
                        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// One code for the sample, the predictor and index moved on exactly as a decoder moves them.
int EncodeSample(int sample, int* predictor, int* index) {
  // With step 7, predictor 0 and sample 10, the difference 10 takes bit 4 (3 left), then bit 2 (0
  // left), giving code 6. The delta is 0 + 7 + 3, so the predictor lands on 10 and the index rises
  // by 6.
  const int step = kSteps[*index];
  int difference = sample - *predictor;
  int code = 0;
  if (difference < 0) {
    code = 8;
    difference = -difference;
  }
  if (difference >= step) {
    code |= 4;
    difference -= step;
  }
  if (difference >= step >> 1) {
    code |= 2;
    difference -= step >> 1;
  }
  if (difference >= step >> 2) code |= 1;
  // Rebuilt from the code's bits with the same truncating shifts as a decoder, not taken from the
  // true difference; otherwise the two predictors would drift apart.
  int delta = step >> 3;
  if (code & 4) delta += step;
  if (code & 2) delta += step >> 1;
  if (code & 1) delta += step >> 2;
  *predictor += (code & 8) ? -delta : delta;
  if (*predictor > 32767) *predictor = 32767;
  if (*predictor < -32768) *predictor = -32768;
  *index += kIndexAdjust[code & 7];
  // Keeps the next lookup inside the 89 entries of kSteps.
  if (*index < 0) *index = 0;
  if (*index > 88) *index = 88;
  return code;
}

void Put16(std::vector<unsigned char>& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& out, uint32_t value) {
  // Put16 keeps only the low 16 bits, so the unshifted value gives the lower half.
  Put16(out, value);
  Put16(out, value >> 16);
}

// Byte by byte: GCC 12 misreads a four-byte insert at the end of a growing vector at -O2.
void PutText(std::vector<unsigned char>& out, const char* text) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(text[i]));
}

}  // namespace

std::vector<unsigned char> EncodeImaAdpcmWav(const std::vector<int16_t>& samples, int rate) {
  const size_t blocks = (samples.size() + kBlockSamples - 1) / kBlockSamples;
  std::vector<unsigned char> data;
  data.reserve(blocks * kBlockBytes);
  // Carried from block to block and stored in each header, whereas the predictor restarts at an
  // exact sample.
  int index = 0;
  for (size_t b = 0; b < blocks; ++b) {
    // Past the end the last sample repeats, which fills up a partial final block. Empty input
    // makes no blocks, so size() - 1 is never evaluated.
    auto sampleAt = [&](size_t i) { return static_cast<int>(samples[std::min(i, samples.size() - 1)]); };
    const size_t first = b * kBlockSamples;
    int predictor = sampleAt(first);
    Put16(data, static_cast<uint16_t>(predictor));
    data.push_back(static_cast<unsigned char>(index));
    data.push_back(0);
    for (int n = 1; n < kBlockSamples; n += 2) {
      const int low = EncodeSample(sampleAt(first + n), &predictor, &index);
      // The 64th code of a block is never decoded: 63 codes follow the header.
      const int high = n + 1 < kBlockSamples ? EncodeSample(sampleAt(first + n + 1), &predictor, &index) : 0;
      // The earlier sample goes in the low four bits.
      data.push_back(static_cast<unsigned char>(low | high << 4));
    }
  }
  std::vector<unsigned char> out;
  PutText(out, "RIFF");
  // Everything after this field: the WAVE tag, the fmt, fact and data chunks with their 8-byte
  // headers.
  Put32(out, static_cast<uint32_t>(4 + 8 + 20 + 8 + 4 + 8 + data.size()));
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  Put32(out, 20);
  Put16(out, 0x11);
  Put16(out, 1);
  Put32(out, static_cast<uint32_t>(rate));
  Put32(out, static_cast<uint32_t>(static_cast<uint64_t>(rate) * kBlockBytes / kBlockSamples));
  Put16(out, kBlockBytes);
  Put16(out, 4);
  // Two extra format bytes follow: the samples per block.
  Put16(out, 2);
  Put16(out, kBlockSamples);
  PutText(out, "fact");
  Put32(out, 4);
  // The count before padding, so a reader can drop the repeated samples of the last block.
  Put32(out, static_cast<uint32_t>(samples.size()));
  PutText(out, "data");
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

bool WriteSampleTone(const char* folder) {
  std::vector<int16_t> samples(kSampleToneFrames);
  for (unsigned i = 0; i < kSampleToneFrames; ++i)
    samples[i] = static_cast<int16_t>(std::lround(32767.0 * kToneAmplitude *
                                                  std::sin(2.0 * M_PI * kSampleToneFrequency * i / kSampleToneRate)));
  const std::vector<unsigned char> bytes = EncodeImaAdpcmWav(samples, kSampleToneRate);
  const std::string path = std::string(folder) + "/" + kSampleTonePath;
  FILE* file = std::fopen(path.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed write.
  if (file != nullptr && std::fclose(file) != 0) return false;
  if (!written) std::fprintf(stderr, "make_scene: could not write %s\n", path.c_str());
  return written;
}
