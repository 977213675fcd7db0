// The program's audio output in batch runs: the mix written to a named WAV file, one block per
// frame, and the no-sound output without a file.
#include <gtest/gtest.h>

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

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(GameAudio, ABatchRunMixesEveryFrameIntoTheNamedWavFile) {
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
  const std::vector<uint8_t> bytes = ReadBytes(wav);
  const uint32_t data = 120u * 1024u * 2u * 2u;
  ASSERT_EQ(bytes.size(), 68u + data);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(Word(bytes, 4), data + 60u);
  EXPECT_EQ(Word(bytes, 24), 48000u);
  EXPECT_EQ(Word(bytes, 64), data);  // the header was patched when the quit closed the output
  // Nothing plays: every sample is silence.
  bool silent = true;
  for (size_t i = 68; i < bytes.size(); ++i) silent &= bytes[i] == 0;
  EXPECT_TRUE(silent);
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
