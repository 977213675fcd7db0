// The program's audio output in batch runs: the mix written to a named WAV file, one block per
// frame, holding the sample's one-second tone and, from two seconds on, its half-second chime; and
// the no-sound output without a file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plain radix-2 transform (size a power of two), written apart from the engine's analyser.
void Transform(std::vector<std::complex<double>>& values) {
  const size_t n = values.size();
  if (n < 2) return;
  std::vector<std::complex<double>> even(n / 2), odd(n / 2);
  for (size_t i = 0; i < n / 2; ++i) {
    even[i] = values[2 * i];
    odd[i] = values[2 * i + 1];
  }
  Transform(even);
  Transform(odd);
  for (size_t k = 0; k < n / 2; ++k) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n)) * odd[k];
    values[k] = even[k] + turn;
    values[k + n / 2] = even[k] - turn;
  }
}

// One channel (0 left, 1 right) of the 16-bit stereo mix from frame first, count frames.
std::vector<double> Channel(const std::vector<uint8_t>& bytes, size_t first, size_t count, size_t channel) {
  std::vector<double> out(count, 0.0);
  for (size_t f = 0; f < count; ++f) {
    const size_t at = 68 + (first + f) * 4 + channel * 2;
    if (at + 1 < bytes.size()) out[f] = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8) / 32768.0;
  }
  return out;
}
std::vector<double> Left(const std::vector<uint8_t>& bytes, size_t first, size_t count) {
  return Channel(bytes, first, count, 0);
}

// The bin of the strongest component (the constant one excluded) and its frequency.
double PeakFrequency(const std::vector<double>& samples, double rate) {
  std::vector<std::complex<double>> spectrum(samples.begin(), samples.end());
  Transform(spectrum);
  size_t peak = 1;
  for (size_t k = 1; k < spectrum.size() / 2; ++k)
    if (std::abs(spectrum[k]) > std::abs(spectrum[peak])) peak = k;
  return static_cast<double>(peak) * rate / static_cast<double>(spectrum.size());
}

double Rms(const std::vector<double>& samples) {
  double sum = 0.0;
  for (double sample : samples) sum += sample * sample;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(GameAudio, ABatchRunMixesTheSampleToneAndChimeIntoTheNamedWavFile) {
  const std::string folder = MakeGameFolder("game-audio-wav", 2);
  const std::string wav = folder + "/out.wav";
  const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "120", "-audio-wav", wav});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("audio: engine 0, output type 5 (mix.wav), 48000 Hz, 2 channels, 16-bit, 1024 x 4 frames, "
                            "writing " + wav + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("audio: engine closed after 122880 frames mixed (120 blocks)"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("main loop ended after 120 frames"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("/sounds/tone.wav: codec type 20, 44100 Hz, 1 channel, 44100 samples"), std::string::npos)
      << run.output;
  const std::vector<uint8_t> bytes = ReadBytes(wav);
  const uint32_t data = 120u * 1024u * 2u * 2u;
  ASSERT_EQ(bytes.size(), 68u + data);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(Word(bytes, 4), data + 60u);
  EXPECT_EQ(Word(bytes, 24), 48000u);
  EXPECT_EQ(Word(bytes, 64), data);  // the header was patched when the quit closed the output
  // The sample's tone plays for its one second: the first second's spectrum peaks at 440 Hz within
  // one bin, and after 1.05 s nothing of it is left.
  constexpr size_t kPoints = 32768;
  const std::vector<double> first = Left(bytes, 0, kPoints);
  std::vector<std::complex<double>> spectrum(first.begin(), first.end());
  Transform(spectrum);
  size_t peak = 1;
  for (size_t k = 1; k < kPoints / 2; ++k)
    if (std::abs(spectrum[k]) > std::abs(spectrum[peak])) peak = k;
  const double bin = 48000.0 / kPoints;
  EXPECT_NEAR(static_cast<double>(peak) * bin, 440.0, bin) << "peak bin " << peak;
  EXPECT_GT(std::abs(spectrum[peak]) / kPoints, 0.05) << "the tone is loud enough to be heard";
  const size_t after = 50400;  // 1.05 s
  const std::vector<double> rest = Left(bytes, after, 96000u - after);
  double loudest = 0.0;
  for (double sample : rest) loudest = std::max(loudest, std::fabs(sample));
  EXPECT_LT(loudest, 1e-3) << "no tone after 1.05 s, nothing before the chime";

  // The chime starts on the first block after the mix clock passed 2.0 s (96,000 frames): 94 blocks
  // of 1,024 frames. It is 0.5 s (24,000 frames) of 880 Hz at -12 dBFS on both channels: from 2.0 to
  // 2.5 s (within that block) the file peaks at 880 Hz with the source's RMS, and is silent after.
  const double bin2 = 48000.0 / 16384.0;
  const double sourceRms = std::pow(10.0, -12.0 / 20.0) / std::sqrt(2.0);
  constexpr size_t kChimeFirst = 94u * 1024u;
  for (size_t channel : {0u, 1u}) {
    const std::vector<double> chime = Channel(bytes, kChimeFirst + 1024, 16384, channel);
    EXPECT_NEAR(PeakFrequency(chime, 48000.0), 880.0, bin2) << "channel " << channel;
    const std::vector<double> whole = Channel(bytes, kChimeFirst + 256, 24000 - 512, channel);
    EXPECT_NEAR(Rms(whole), sourceRms, 0.05 * sourceRms) << "channel " << channel;
  }
  const std::vector<double> before = Left(bytes, 95000, kChimeFirst - 95000);
  double loudestBefore = 0.0;
  for (double sample : before) loudestBefore = std::max(loudestBefore, std::fabs(sample));
  EXPECT_LT(loudestBefore, 1e-3) << "no chime before its start";
  const size_t chimeEnd = kChimeFirst + 24000;
  const std::vector<double> tail = Left(bytes, chimeEnd + 8, 120u * 1024u - chimeEnd - 8);
  double loudestAfter = 0.0;
  for (double sample : tail) loudestAfter = std::max(loudestAfter, std::fabs(sample));
  EXPECT_LT(loudestAfter, 1e-3) << "silence after the chime";
  EXPECT_NE(run.output.find("/sounds/chime.ogg: codec type 14, 48000 Hz, 2 channels, 24000 samples"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("audio: chime playing from mix frame 96256\n"), std::string::npos) << run.output;
  // The voice ends on the update after the mix that finished it: 0.50 s within one block.
  const size_t ended = run.output.find("audio: chime voice ended after ");
  ASSERT_NE(ended, std::string::npos) << run.output;
  const size_t framesAt = run.output.find('(', ended);
  ASSERT_NE(framesAt, std::string::npos);
  const long frames = std::strtol(run.output.c_str() + framesAt + 1, nullptr, 10);
  EXPECT_GE(frames, 24000 - 1024) << run.output.substr(ended, 80);
  EXPECT_LE(frames, 24000 + 1024) << run.output.substr(ended, 80);
  const double seconds = std::strtod(run.output.c_str() + ended + std::strlen("audio: chime voice ended after "), nullptr);
  EXPECT_NEAR(seconds, 0.5, 1024.0 / 48000.0 + 0.005) << run.output.substr(ended, 80);
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(GameAudio, WithoutAFileABatchRunMixesIntoNothingAndAnUnwritablePathRunsSilent) {
  const std::string folder = MakeGameFolder("game-audio-none", 2);
  RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("audio: engine 0, output type 4 "), std::string::npos) << run.output;
  run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3", "-audio-wav", folder + "/none/out.wav"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("the output could not start (23)"), std::string::npos) << run.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
