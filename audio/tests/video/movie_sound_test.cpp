// A movie's sound through the audio integration on the recording engine: the fed asset's engine
// sound, fragments handed over with back-pressure while the engine reads, and the voice stopped when
// a movie that does not loop ends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/components/sound_emitter.h"
#include "audio/system/sound_feed.h"
#include "audio/system/sound_feed_state.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/system/voice_proxy.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "audio/video/video_file_texture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "render/textures/texture_classes.h"
#include "tools/content/sample_movie.h"

namespace {

double gNow = 0.0;
double ManualTime() { return gNow; }
bool NotFixed() { return false; }

void RegisterMovieAndEmitterClasses() {
  RegisterVideoFileTextureClass();
  RegisterSoundEmitterClass();
}

class MovieSoundTest : public AudioTest {
 protected:
  void SetUp() override {
    DefineTextureClasses();
    gAudioTestExtraClasses = &RegisterMovieAndEmitterClasses;
    AudioTest::SetUp();
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    gNow = 0.0;
    MovieClockSource clock{&ManualTime, &ManualTime, &NotFixed};
    SetMovieClockSource(&clock);
  }
  void TearDown() override {
    SetMovieClockSource(nullptr);
    AudioTest::TearDown();
    gAudioTestExtraClasses = nullptr;
    UndefineTextureClasses();
    SetMainRenderDevice(nullptr);
    delete device;
  }
  // The audio system with a sound asset fed by a two-second movie, ready to play.
  void StartMovie(SoundAsset** sound, VideoFileTexture** texture) {
    Start();
    *sound = NewAsset("");
    *texture = MovieOf(*sound);
    ASSERT_EQ((*sound)->GetVideoSource(), &(*texture)->player);
    ASSERT_TRUE((*sound)->IsReadyToPlay());
    ASSERT_NE((*sound)->handle.GetEntry(), nullptr);
  }
  VideoFileTexture* MovieOf(SoundAsset* sound) {
    auto* texture = static_cast<VideoFileTexture*>(
        CreateObjectOfType(&VideoFileTexture::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    TestMovieOptions options;
    options.seconds = 2.0f;
    const std::vector<uint8_t> movie = MakeTestMovie(options);
    ResizeArrayElements(texture->movieData, movie.size(), kMemoryTagDefault);
    std::memcpy(texture->movieData.data, movie.data(), movie.size());
    texture->movieSound = sound->GetObjectId();
    texture->CompleteSetup(0);
    return texture;
  }
  RecordingRenderDevice* device = nullptr;
};

TEST_F(MovieSoundTest, FragmentsFeedTheVoiceAndANonLoopingMovieStopsIt) {
  SoundAsset* sound = nullptr;
  VideoFileTexture* texture = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartMovie(&sound, &texture));
  EXPECT_EQ(engine.lastCreateInfo.readCallback, &VideoAudioReadCallback);
  SoundResource* engineSound = sound->handle.GetEntry()->playable;
  VoiceProxy* voice = sound->CreateVoice(false, 0, 0);
  ASSERT_NE(voice, nullptr);
  texture->player.SetVoice(voice->GetWeakSelf());
  texture->Play();
  ASSERT_TRUE(texture->IsPlaying());

  size_t most = 0;
  std::vector<uint8_t> read(4096);
  int steps = 0;
  for (; steps < 2000 && texture->IsPlaying(); ++steps) {
    const size_t before = sound->GetFeedBufferedBytes();
    texture->UpdateFrame();
    const size_t buffered = sound->GetFeedBufferedBytes();
    if (texture->IsPlaying()) {
      EXPECT_EQ((buffered - before) % 16384, 0u) << "whole fragments of 16,384 bytes";
    }
    EXPECT_EQ(buffered % 4, 0u) << "whole stereo frames";
    EXPECT_LT(buffered, 65536u);
    most = std::max(most, buffered);
    // The engine reads a block now and then; until then the player holds its fragment back.
    if (steps % 3 == 0) VideoAudioReadCallback(engineSound, read.data(), static_cast<uint32_t>(read.size()), nullptr);
    gNow += 0.02;
  }
  EXPECT_FALSE(texture->IsPlaying()) << "the movie ended after " << steps << " steps";
  EXPECT_GE(most, 3u * 16384u) << "fragments of 16,384 bytes wait until the buffer is full";
  EXPECT_GE(engine.Count("VoiceStop"), 1u) << "the end of a non-looping movie stops its voice";
  EXPECT_EQ(texture->player.GetVoice(), nullptr);
  EXPECT_EQ(sound->GetFeedBufferedBytes(), 0u);
  DestroyObjectNow(texture);
  DestroyObjectNow(sound);
}

// An emitter playing a movie's sound gives its voice a sound of its own read from the player (the
// voice first made from the asset's sound is stopped), and the player keeps that voice.
TEST_F(MovieSoundTest, AnEmitterPlaysAMoviesSoundThroughAFreshSoundThePlayerKeeps) {
  SoundAsset* sound = nullptr;
  VideoFileTexture* texture = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartMovie(&sound, &texture));
  const SoundResourceEntry* assetEntry = sound->handle.GetEntry();
  Entity* entity = CreateEntityWithComponents(CoreString("e"), "TransformComponent", "SoundEmitter", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* emitter = static_cast<SoundEmitter*>(FindComponentOfType(entity, &SoundEmitter::typeInfo));
  emitter->SetSound(sound);
  // The movie loops, the emitter does not: the movie's flag set before playback holds.
  texture->SetLoop(true);
  ASSERT_FALSE(emitter->loop);
  const size_t creations = engine.Count("EngineCreateSoundResource");
  const size_t stops = engine.Count("VoiceStop");
  emitter->Play(0.0);
  VoiceProxy* voice = emitter->mainVoice.Get();
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(texture->player.GetVoice(), voice);
  EXPECT_TRUE(voice->GetProperties().looping);
  ASSERT_NE(voice->GetSound().GetEntry(), nullptr);
  EXPECT_NE(voice->GetSound().GetEntry(), assetEntry);
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), creations + 1);
  EXPECT_EQ(engine.lastCreateInfo.readCallback, &VideoAudioReadCallback);
  EXPECT_EQ(engine.Count("VoiceStop"), stops + 1) << "the asset's own voice is stopped";
  emitter->Stop(true);
  DestroyEntityHierarchy(entity);
  DestroyObjectNow(texture);
  DestroyObjectNow(sound);
}

}  // namespace
