// The program's audio output in batch runs: the mix written to a named WAV file, one block per
// frame, holding the sample's one-second tone and then the sample bank's; and the no-sound output
// without a file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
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

// The left channel of the 16-bit stereo mix from frame first, count frames.
std::vector<double> Left(const std::vector<uint8_t>& bytes, size_t first, size_t count) {
  std::vector<double> out(count, 0.0);
  for (size_t f = 0; f < count; ++f) {
    const size_t at = 68 + (first + f) * 4;
    if (at + 1 < bytes.size()) out[f] = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8) / 32768.0;
  }
  return out;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(GameAudio, TheSampleCameraCarriesTheListenerWhosePoseReachesTheEngine) {
  const std::string folder = MakeGameFolder("game-audio-listener", 2);
  const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3"});
  ASSERT_EQ(run.status, 0) << run.output;
  // The content tool places the first camera at (0, 1, 10) unrotated.
  const std::string line = "audio: listener on Camera 0 at (0.000, 1.000, 10.000), forward (0.000, 0.000, 1.000), "
                           "up (0.000, 1.000, 0.000)\n";
  const size_t at = run.output.find(line);
  EXPECT_NE(at, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("audio: listener on", at + 1), std::string::npos) << "logged once";
}

TEST(GameAudio, ABatchRunMixesTheSampleToneIntoTheNamedWavFile) {
  const std::string folder = MakeGameFolder("game-audio-wav", 2);
  const std::string wav = folder + "/out.wav";
  const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "120", "-audio-wav", wav});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("audio: engine 0, output type 5 (mix.wav), 48000 Hz, 2 channels, 16-bit, 1024 x 4 frames, "
                            "writing " + wav + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("audio: the audio system started: output kind 5, 48000 Hz, 1024-frame blocks, 32 real "
                            "and 512 virtual voices, speaker mode 2\n"),
            std::string::npos)
      << run.output;
  // The start-up sounds are the manager's sound assets, each with its start on the mix clock.
  EXPECT_NE(run.output.find("audio: start-up sound tone (sounds/tone.wav, sub-sound 0)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("audio: start-up sound chime (sounds/chime.ogg, sub-sound 0)"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("at mix clock 96000\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("audio: engine closed after 122880 frames mixed (120 blocks)"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("main loop ended after 120 frames"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("audio: sounds/tone.wav: codec type 20, 44100 Hz, 1 channel, 44100 samples"), std::string::npos)
      << run.output;
  // The fanfare is MPEG audio behind an ID3 tag (codec type 13); it starts after this run's end.
  EXPECT_NE(run.output.find("audio: start-up sound fanfare (sounds/fanfare.mp3, sub-sound 0) starts at mix clock 144000"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("audio: sounds/fanfare.mp3: codec type 13, 48000 Hz, 2 channels, "), std::string::npos)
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
  auto loudest = [&](size_t first, size_t count) {
    double peakValue = 0.0;
    for (double sample : Left(bytes, first, count)) peakValue = std::max(peakValue, std::fabs(sample));
    return peakValue;
  };
  // Sub-sound 0 of the sample bank (the container codec, Vorbis packets) plays from mix clock
  // 48,000 (1 s) to the chime's start at 96,000 (2 s): its spectrum peaks at 1 kHz within one bin.
  const size_t bankStart = 48000;
  const size_t chime = 96000;
  std::vector<std::complex<double>> bankSpectrum;
  for (double sample : Left(bytes, bankStart + 1024, kPoints)) bankSpectrum.emplace_back(sample);
  Transform(bankSpectrum);
  size_t bankPeak = 1;
  for (size_t k = 1; k < kPoints / 2; ++k)
    if (std::abs(bankSpectrum[k]) > std::abs(bankSpectrum[bankPeak])) bankPeak = k;
  EXPECT_NEAR(static_cast<double>(bankPeak) * bin, 1000.0, bin) << "peak bin " << bankPeak;
  EXPECT_GT(std::abs(bankSpectrum[bankPeak]) / kPoints, 0.05) << "the bank's tone is loud enough to be heard";
  EXPECT_GT(loudest(chime - 2400, 2400), 0.05) << "the bank's tone lasts to two seconds";
  EXPECT_NE(run.output.find("audio: start-up sound sample bank (sounds/sample.bank, sub-sound 0) starts at mix clock 48000\n"),
            std::string::npos)
      << run.output;
  // The bank's three sub-sounds and the effects bank's two (the fixed-header codec), with their
  // names, sample formats (2: 16-bit PCM), rates, channels and lengths.
  for (const char* line :
       {"audio: sounds/sample.bank: codec type 8, 48000 Hz, 2 channels, 48000 samples\n",
        "audio: sounds/sample.bank: sub-sound 0 \"tone\": format 2, 48000 Hz, 2 channels, 48000 samples\n",
        "audio: sounds/sample.bank: sub-sound 1 \"hum\": format 2, 48000 Hz, 1 channel, 24000 samples\n",
        "audio: sounds/sample.bank: sub-sound 2 \"loop\": format 2, 48000 Hz, 1 channel, 24000 samples\n",
        "audio: sounds/effects.bank: codec type 8\n",
        "audio: sounds/effects.bank: sub-sound 0 \"click\": format 2, 48000 Hz, 1 channel, 6400 samples\n",
        "audio: sounds/effects.bank: sub-sound 1 \"buzz\": format 2, 48000 Hz, 1 channel, 9600 samples\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  // The chime (880 Hz, half a second) starts at its mix clock and is over within a block of its end.
  EXPECT_GT(loudest(chime, 24000), 0.05) << "the chime starts at two seconds";
  std::vector<std::complex<double>> chimeSpectrum;
  for (double sample : Left(bytes, chime, 16384)) chimeSpectrum.emplace_back(sample);
  Transform(chimeSpectrum);
  size_t chimePeak = 1;
  for (size_t k = 1; k < 16384 / 2; ++k)
    if (std::abs(chimeSpectrum[k]) > std::abs(chimeSpectrum[chimePeak])) chimePeak = k;
  EXPECT_NEAR(static_cast<double>(chimePeak) * 48000.0 / 16384.0, 880.0, 48000.0 / 16384.0);
  EXPECT_LT(loudest(chime + 24000 + 1024, 120u * 1024u - chime - 24000 - 1024), 1e-3) << "the chime ends";
  // Its level is the source's: a sine at -12 dBFS, RMS 10^(-12/20) / sqrt(2), within 5 %.
  double squares = 0.0;
  const std::vector<double> held = Left(bytes, chime + 1024, 24000 - 2048);
  for (double sample : held) squares += sample * sample;
  const double sourceRms = std::pow(10.0, -12.0 / 20.0) / std::sqrt(2.0);
  EXPECT_NEAR(std::sqrt(squares / static_cast<double>(held.size())) / sourceRms, 1.0, 0.05);
  // Its voice's callback logs the end half a second after the start, within one block.
  const std::string ended = "audio: the chime's voice ended at mix clock ";
  const size_t endLine = run.output.find(ended);
  ASSERT_NE(endLine, std::string::npos) << run.output;
  const long long endClock = std::atoll(run.output.c_str() + endLine + ended.size());
  EXPECT_LE(std::llabs(endClock - static_cast<long long>(chime + 24000)), 1024) << run.output.substr(endLine, 100);
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(GameAudio, WithoutAFileABatchRunMixesIntoNothingAndAnUnwritablePathRunsSilent) {
  const std::string folder = MakeGameFolder("game-audio-none", 2);
  RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("audio: engine 0, output type 4 "), std::string::npos) << run.output;
  run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3", "-audio-wav", folder + "/none/out.wav"});
  ASSERT_EQ(run.status, 0) << run.output;
  // The WAV writer cannot open its file: the manager initialises the silent output instead.
  EXPECT_NE(run.output.find("EngineInit: The file was not found. (23)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("audio: the audio system started: output kind 2,"), std::string::npos) << run.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
