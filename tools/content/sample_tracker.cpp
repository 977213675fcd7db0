/*
 * Builds a tracker module in memory, then writes it to disk in one go. The buffer grows in file
 * order: a 1084-byte header, a 1024-byte pattern and 2048 bytes of sample data, 4156 in all.
 * Players find the later parts by position, so order and sizes must hold.
 */
#include "tools/content/sample_tracker.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kSampleBytes = 2048;
constexpr double kPi = 3.14159265358979323846;

struct Note {
  int row;
  int channel;
  int period;
  int effect;
  int parameter;
};

// Amiga periods of C-2, E-2, G-2, C-3 and F-1; the last row breaks to the end.
constexpr Note kNotes[] = {
    {0, 0, 428, 0xC, 40}, {0, 1, 640, 0xC, 24}, {2, 0, 339, 0, 0}, {4, 0, 285, 0, 0},
    {6, 0, 214, 0, 0},    {7, 2, 0, 0xD, 0},
};

// High byte first, as module files store words: 1024 becomes 04 00.
void Put16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}

}  // namespace

std::vector<unsigned char> BuildSampleTune() {
  // 20 bytes of title, 31 sample headers of 30, two single bytes, 128 orders and the 4-byte tag.
  std::vector<unsigned char> out(1084, 0);
  std::memcpy(out.data(), "sample tune", 11);
  // Sample 1: name, length in words, finetune 0, volume 64, loop over the whole sample.
  unsigned char* header = out.data() + 20;
  std::memcpy(header, "soft tone", 9);
  Put16(header + 22, kSampleBytes / 2);
  header[25] = 64;
  Put16(header + 26, 0);
  Put16(header + 28, kSampleBytes / 2);
  out[950] = 1;    // one order
  out[951] = 127;  // restart byte
  out[952] = 0;    // order 0 plays pattern 0
  std::memcpy(out.data() + 1080, "M.K.", 4);
  std::vector<unsigned char> pattern(static_cast<size_t>(kRows * kChannels * 4), 0);
  for (const Note& note : kNotes) {
    unsigned char* cell = pattern.data() + (note.row * kChannels + note.channel) * 4;
    const int sample = note.period != 0 ? 1 : 0;
    // Sample number and period are split across bytes: period 428 (0x1AC) with effect 0xC and
    // parameter 40 becomes 01 AC 1C 28.
    cell[0] = static_cast<unsigned char>((sample & 0xF0) | ((note.period >> 8) & 0x0F));
    cell[1] = static_cast<unsigned char>(note.period);
    cell[2] = static_cast<unsigned char>(((sample & 0x0F) << 4) | (note.effect & 0x0F));
    cell[3] = static_cast<unsigned char>(note.parameter);
  }
  out.insert(out.end(), pattern.begin(), pattern.end());
  // Sixteen periods of a sine over the sample, its peaks flattened a little.
  for (int i = 0; i < kSampleBytes; ++i) {
    // Each period takes 2048 / 16 = 128 samples, so the loop's end meets its start without a jump.
    const double s = std::sin(2.0 * kPi * 16.0 * i / kSampleBytes);
    const double shaped = std::tanh(1.5 * s) / std::tanh(1.5);
    out.push_back(static_cast<unsigned char>(static_cast<signed char>(std::lround(90.0 * shaped))));
  }
  return out;
}

bool WriteSampleTracker(const char* folder) {
  const std::string path = std::string(folder) + "/" + kSampleTunePath;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "make_scene: cannot write %s\n", path.c_str());
    return false;
  }
  const std::vector<unsigned char> bytes = BuildSampleTune();
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first, so a short write still releases the file and a failed flush is reported.
  return std::fclose(file) == 0 && written;
}
