// A tracker module streamed through the engine's stream reader renders what the same module
// decoded into a sample renders: both played on the engine's voices, mixed block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr uint32_t kBlock = 1024;

ModFileRecipe Tune() {
  ModFileRecipe song;
  ModSampleRecipe s;
  s.data.resize(3000);
  for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<int8_t>(60.0 * std::sin(static_cast<double>(i) * 0.21));
  s.loopLengthWords = 1500;
  song.samples.push_back(s);
  song.AddPattern();
  song.Cell(0, 0, 0) = {428, 1, 0, 0};
  song.Cell(0, 4, 1) = {320, 1, 0, 0};
  song.Cell(0, 8, 0) = {214, 1, 0xC, 0x20};
  return song;
}

class TrackerStreamTest : public AudioMemoryTest {
 protected:
  void TearDown() override {
    if (engine_ != nullptr) {
      EXPECT_EQ(engine_->Release(), kAudioOk);
    }
    AudioMemoryTest::TearDown();
  }
  void StartEngine() {
    ASSERT_EQ(AudioEngineCreate(&engine_), kAudioOk);
    ASSERT_EQ(engine_->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
    ASSERT_EQ(engine_->SetMixFormat(kRate, kSampleFormatFloat, 0, 0, 1), kAudioOk);
    ASSERT_EQ(engine_->Init(8, kAudioInitNoStreamThread, nullptr), kAudioOk);
    engine_->GetMixFormat(nullptr, nullptr, &channels_, nullptr, nullptr, nullptr);
  }
  // The module opened with mode, played alone on a voice for blocks blocks of the mix (from
  // startClock on the mix clock when given).
  std::vector<float> Render(const std::vector<unsigned char>& bytes, uint32_t mode, int blocks, uint64_t startClock = 0) {
    SoundCreateInfo info;
    info.length = static_cast<uint32_t>(bytes.size());
    SoundResource* sound = nullptr;
    EXPECT_EQ(engine_->CreateSoundResource(bytes.data(), kSoundOpenMemory | kSound2D | mode, &info, &sound), kAudioOk);
    if (sound == nullptr) return {};
    EXPECT_EQ(sound->IsStream(), (mode & kSoundStreamMode) != 0) << "read through the stream reader";
    VoiceHandle voice = 0;
    EXPECT_EQ(engine_->PlaySoundResource(-1, sound, startClock != 0, &voice), kAudioOk);
    if (startClock != 0) {
      Voice* record = nullptr;
      EXPECT_EQ(ResolveVoiceHandle(voice, &record), kAudioOk);
      if (record != nullptr) {
        EXPECT_EQ(record->SetDelay(kVoiceDelayStart, static_cast<uint32_t>(startClock >> 32),
                                   static_cast<uint32_t>(startClock)), kAudioOk);
        EXPECT_EQ(record->SetPaused(false), kAudioOk);
      }
    }
    std::vector<float> mixed;
    std::vector<float> block(kBlock * static_cast<size_t>(channels_));
    for (int pass = 0; pass < blocks; ++pass) {
      EXPECT_EQ(AudioEngine::MixIntoOutput(engine_, block.data(), kBlock), kAudioOk);
      mixed.insert(mixed.end(), block.begin(), block.end());
      EXPECT_EQ(engine_->UpdateVoices(kBlock * 1000 / kRate), kAudioOk);
      engine_->StreamPass();
    }
    EXPECT_EQ(engine_->StopVoicesOfSound(sound), kAudioOk);
    EXPECT_EQ(sound->Release(), kAudioOk);
    return mixed;
  }

  AudioEngine* engine_ = nullptr;
  int32_t channels_ = 0;
};

TEST_F(TrackerStreamTest, AStreamedModuleRendersTheSamplesOfTheModuleDecodedInMemory) {
  StartEngine();
  const std::vector<unsigned char> bytes = Tune().Build();
  const std::vector<float> decoded = Render(bytes, kSoundDecodeFull, 40);
  const std::vector<float> streamed = Render(bytes, kSoundStreamMode, 40);
  ASSERT_EQ(decoded.size(), streamed.size());
  double loudest = 0.0;
  for (float v : decoded) loudest = std::max(loudest, std::fabs(static_cast<double>(v)));
  ASSERT_GT(loudest, 0.01) << "the tune is heard";
  for (size_t i = 0; i < decoded.size(); ++i) ASSERT_NEAR(streamed[i], decoded[i], 1e-4f) << "sample " << i;
}

// A streamed module whose voice starts later on the mix clock is silent until then, and then plays
// what it plays from the start.
TEST_F(TrackerStreamTest, AStreamedModuleWaitsForItsVoicesStartClock) {
  StartEngine();
  const std::vector<unsigned char> bytes = Tune().Build();
  const std::vector<float> now = Render(bytes, kSoundStreamMode, 20);
  const uint64_t start = engine_->mixClock + 5 * kBlock;
  const std::vector<float> later = Render(bytes, kSoundStreamMode, 25, start);
  const size_t offset = 5 * kBlock * static_cast<size_t>(channels_);
  for (size_t i = 0; i < offset; ++i) ASSERT_EQ(later[i], 0.0f) << "sample " << i << " before the start clock";
  for (size_t i = 0; i < now.size(); ++i) ASSERT_NEAR(later[offset + i], now[i], 1e-4f) << "sample " << i;
}

// A module cut short: within its header it is refused with an error and leaves nothing; cut in its
// pattern or sample data it is either refused or streams finite samples.
TEST_F(TrackerStreamTest, ATruncatedStreamedModuleIsRefusedOrPlaysFinite) {
  StartEngine();
  const std::vector<unsigned char> whole = Tune().Build();
  for (size_t cut : {size_t{600}, size_t{1084 + 512}, whole.size() - 100}) {
    SCOPED_TRACE(cut);
    const std::vector<unsigned char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    SoundCreateInfo info;
    info.length = static_cast<uint32_t>(bytes.size());
    SoundResource* sound = nullptr;
    const int32_t result =
        engine_->CreateSoundResource(bytes.data(), kSoundOpenMemory | kSound2D | kSoundStreamMode, &info, &sound);
    if (cut < 1084) {
      EXPECT_NE(result, kAudioOk);
    }
    if (result != kAudioOk) {
      EXPECT_EQ(sound, nullptr);
      continue;
    }
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->Release(), kAudioOk);
    for (float v : Render(bytes, kSoundStreamMode, 8)) ASSERT_TRUE(std::isfinite(v));
  }
}

}  // namespace
