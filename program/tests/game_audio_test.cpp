// The program's audio output in batch runs: the mix written to a named WAV file, one block per
// frame, holding the sample's one-second tone and then the sample bank's; the fanfare through the
// sample mixer; and the no-sound output without a file.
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
  const std::string folder = MakeGameFolder("game-audio-wav", 2, "--emitter-distance 0");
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
  EXPECT_NE(run.output.find("audio: start-up sound chime (sounds/chime.ogg) is left to the scene's sound emitter\n"),
            std::string::npos)
      << run.output;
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
  // Without the scene's emitter nothing plays after the bank's tone: the chime is the emitter's.
  EXPECT_LT(loudest(chime + 1024, 120u * 1024u - chime - 1024), 1e-3) << "the chime no longer starts at two seconds";
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The root mean square of both channels of the 16-bit stereo mix over [first, first + count).
double Rms(const std::vector<uint8_t>& bytes, size_t first, size_t count) {
  double sum = 0.0;
  size_t n = 0;
  for (size_t f = first; f < first + count; ++f) {
    const size_t at = 68 + f * 4;
    if (at + 3 >= bytes.size()) break;
    for (size_t c = 0; c < 2; ++c) {
      const double x = static_cast<int16_t>(bytes[at + 2 * c] | bytes[at + 2 * c + 1] << 8) / 32768.0;
      sum += x * x;
      ++n;
    }
  }
  return n != 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST(GameAudio, TheSampleMixerPlaysTheFanfareThroughItsChildGroupTwelveDecibelsDown) {
  const std::string plain = MakeGameFolder("game-audio-plain", 2, "--emitter-distance 0");
  const std::string mixed = MakeGameFolder("game-audio-mixer", 2, "--mixer --emitter-distance 0");
  std::vector<double> levels;
  for (const std::string& folder : {plain, mixed}) {
    const std::string wav = folder + "/out.wav";
    const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "240", "-audio-wav", wav});
    ASSERT_EQ(run.status, 0) << run.output;
    const bool withMixer = folder == mixed;
    EXPECT_EQ(run.output.find("audio: mixer Sample Mixer: 2 groups, group Music at -12.0 dB takes the fanfare\n") !=
                  std::string::npos,
              withMixer)
        << run.output;
    const std::vector<uint8_t> bytes = ReadBytes(wav);
    ASSERT_EQ(bytes.size(), 68u + 240u * 1024u * 4u);
    // Without the scene's emitter, from 3 s to 4 s only the fanfare sounds; before it the other start-up sounds are untouched.
    levels.push_back(Rms(bytes, 144000, 48000));
    levels.push_back(Rms(bytes, 0, 144000));
    // After them the tracker tune, streamed, from 4 s on.
    EXPECT_NE(run.output.find("audio: start-up sound tune (sounds/tune.mod, sub-sound 0) starts at mix clock 192000\n"),
              std::string::npos)
        << run.output;
    EXPECT_GT(Rms(bytes, 194000, 44000), 0.01) << "the tune is heard";
  }
  ASSERT_GT(levels[0], 0.01) << "the fanfare sounds without the mixer";
  EXPECT_NEAR(levels[2] / levels[0], 0.251, 0.251 * 0.02);
  EXPECT_NEAR(levels[3] / levels[1], 1.0, 1e-6);
  std::system(("rm -rf '" + plain + "' '" + mixed + "'").c_str());
}

// Both channels of the 16-bit stereo mix from frame first, count frames, as floats.
std::vector<double> Frames(const std::vector<uint8_t>& bytes, size_t first, size_t count) {
  std::vector<double> out(count * 2, 0.0);
  for (size_t i = 0; i < count * 2; ++i) {
    const size_t at = 68 + first * 4 + i * 2;
    if (at + 1 < bytes.size()) out[i] = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8) / 32768.0;
  }
  return out;
}

// The mix is deterministic and the voices add: a run less one without the emitter is the emitter's
// own contribution.
double EmitterRms(const std::vector<uint8_t>& with, const std::vector<uint8_t>& without, size_t first, size_t count) {
  const std::vector<double> a = Frames(with, first, count);
  const std::vector<double> b = Frames(without, first, count);
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / static_cast<double>(a.size()));
}

TEST(GameAudio, TheSceneEmitterLoopsTheChimeAttenuatedByItsDistance) {
  struct Run {
    const char* name;
    const char* distance;
    std::vector<uint8_t> bytes;
    std::string output;
  };
  Run runs[] = {{"game-emitter-4", "4", {}, {}}, {"game-emitter-1", "1", {}, {}}, {"game-emitter-none", "0", {}, {}}};
  for (Run& r : runs) {
    const std::string folder = MakeGameFolder(r.name, 2, std::string("--emitter-distance ") + r.distance);
    const std::string wav = folder + "/out.wav";
    const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "240", "-audio-wav", wav});
    ASSERT_EQ(run.status, 0) << run.output;
    r.bytes = ReadBytes(wav);
    r.output = run.output;
    ASSERT_EQ(r.bytes.size(), 68u + 240u * 1024u * 4u) << r.name;
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  EXPECT_NE(runs[0].output.find("audio: sound emitter on Chime Emitter plays chime (sounds/chime.ogg) looped, 4.000 from "
                                "the listener, rolloff mode 0, gain 0.250, blend 1.000\n"),
            std::string::npos)
      << runs[0].output;
  EXPECT_EQ(runs[2].output.find("audio: sound emitter on"), std::string::npos) << "no emitter, no line";
  // From 3 s to 4 s the tone and the bank's sound are over; the chime loops on.
  const double far = EmitterRms(runs[0].bytes, runs[2].bytes, 144000, 48000);
  const double near = EmitterRms(runs[1].bytes, runs[2].bytes, 144000, 48000);
  ASSERT_GT(near, 0.01) << "the chime is heard at distance 1";
  EXPECT_NEAR(far / near, 0.25, 0.25 * 0.02) << far << " / " << near;
  // It is the chime: the emitter's contribution peaks at 880 Hz.
  const std::vector<double> a = Frames(runs[0].bytes, 144000, 16384);
  const std::vector<double> b = Frames(runs[2].bytes, 144000, 16384);
  std::vector<std::complex<double>> spectrum(16384);
  for (size_t f = 0; f < 16384; ++f) spectrum[f] = a[2 * f] - b[2 * f];
  Transform(spectrum);
  size_t peak = 1;
  for (size_t k = 1; k < 16384 / 2; ++k)
    if (std::abs(spectrum[k]) > std::abs(spectrum[peak])) peak = k;
  EXPECT_NEAR(static_cast<double>(peak) * 48000.0 / 16384.0, 880.0, 48000.0 / 16384.0);
  // Looped from the scene's start: heard in the first second already.
  EXPECT_GT(EmitterRms(runs[0].bytes, runs[2].bytes, 24000, 24000), 0.5 * far);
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
