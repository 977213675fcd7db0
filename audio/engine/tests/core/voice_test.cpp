#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_handle.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/tests/core/voice_test_support.h"

namespace {

using VoiceHandles = VoiceTest;
using VoiceValues = VoiceTest;

TEST_F(VoiceHandles, SlotsGenerationsAndStaleHandles) {
  Make();
  Make();
  AudioEngine* engine = MakeEngine(8);
  ASSERT_EQ(engine->engineIndex, 2);
  EXPECT_EQ(engine->voices[5].currentHandle, (2u << 28) | (5u << 16) | 1u);
  SoundResource* sound = MakeSound(engine, 48000);

  VoiceHandle first = 0;
  ASSERT_EQ(engine->PlaySoundResource(5, sound, false, &first), kAudioOk);
  EXPECT_EQ(first, MakeVoiceHandle(2, 5, 2));
  Voice* voice = VoiceOf(first);
  ASSERT_EQ(voice, &engine->voices[5]);
  Voice* any = nullptr;
  EXPECT_EQ(ResolveVoiceHandle(MakeVoiceHandle(2, 5, kVoiceGenerationAny), &any), kAudioOk);
  EXPECT_EQ(ResolveVoiceHandle(MakeVoiceHandle(2, 5, 0), &any), kAudioInvalidHandle);

  EXPECT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
  EXPECT_EQ(ResolveVoiceHandle(first, &any), kAudioInvalidHandle);
  VoiceHandle second = 0;
  ASSERT_EQ(engine->PlaySoundResource(5, sound, false, &second), kAudioOk);
  EXPECT_NE(second, first);
  EXPECT_EQ(ResolveVoiceHandle(first, &any), kAudioVoiceStolen);

  voice->currentHandle = MakeVoiceHandle(2, 5, kVoiceGenerationLast);
  voice->AdvanceHandle(true);
  EXPECT_EQ(voice->currentHandle, MakeVoiceHandle(2, 5, 1));
  EXPECT_EQ(voice->baseHandle, voice->currentHandle);
}

TEST_F(VoiceHandles, StopFlagsTable) {
  struct Case {
    uint32_t flags;
    bool freed;
    bool called;
    bool advanced;
  };
  const Case cases[] = {
      {kVoiceStopByGame, true, true, true},        {kVoiceStopFinished, true, true, true},
      {kVoiceStopFailedStart, true, false, false}, {kVoiceStopEngineSwap, false, false, false},
      {kVoiceStopVirtualSwap, false, false, false},
  };
  AudioEngine* engine = MakeEngine(2);
  SoundResource* sound = MakeSound(engine, 48000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Heard().clear();
    VoiceHandle handle = 0;
    ASSERT_EQ(engine->PlaySoundResource(0, sound, false, &handle), kAudioOk);
    Voice* voice = VoiceOf(handle);
    voice->SetCallback(HearVoice);
    EXPECT_FALSE(OnList(&engine->freeVoices, &voice->freeNode));
    EXPECT_EQ(voice->Stop(c.flags), kAudioOk);
    EXPECT_EQ(OnList(&engine->freeVoices, &voice->freeNode), c.freed);
    EXPECT_EQ(!Heard().empty(), c.called);
    if (c.called) {
      EXPECT_EQ(Heard()[0].handle, handle);
      EXPECT_EQ(Heard()[0].kind, kVoiceCallbackEnded);
    }
    EXPECT_EQ(VoiceHandleGeneration(voice->currentHandle) != VoiceHandleGeneration(handle), c.advanced);
    EXPECT_EQ(voice->channels[0] != nullptr, !c.freed);
    if (voice->Bound()) voice->Stop(kVoiceStopByGame);
  }
  EXPECT_EQ(sound->playingCount, 0);
}

TEST_F(VoiceValues, ClampsMuteThroughGroupsAndBadArguments) {
  AudioEngine* engine = MakeEngine(4, 2);
  SoundResource* sound = MakeSound(engine, 1000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  RecordingChannel* channel = static_cast<RecordingChannel*>(voice->channels[0]);
  ASSERT_TRUE(channel == &recording_[0] || channel == &recording_[1]);
  float volume = 0.0f;
  EXPECT_EQ(voice->SetVolume(2000.0f), kAudioOk);
  voice->GetVolume(&volume);
  EXPECT_EQ(volume, 1000.0f);
  EXPECT_EQ(voice->SetVolume(-1.0f), kAudioOk);
  voice->GetVolume(&volume);
  EXPECT_EQ(volume, 0.0f);

  MixGroup* group = nullptr;
  ASSERT_EQ(engine->CreateMixGroup("music", &group), kAudioOk);
  ASSERT_EQ(voice->SetMixGroup(group, true), kAudioOk);
  voice->SetVolume(0.5f);
  ASSERT_EQ(group->SetMute(true), kAudioOk);
  EXPECT_EQ(channel->Last("volume")->values[0], 0.0f);
  voice->GetVolume(&volume);
  EXPECT_EQ(volume, 0.5f);
  voice->SetVolume(0.25f);
  EXPECT_EQ(channel->Last("volume")->values[0], 0.0f);
  ASSERT_EQ(group->SetMute(false), kAudioOk);
  EXPECT_EQ(channel->Last("volume")->values[0], 0.25f);

  EXPECT_EQ(voice->SetLoopRange(10, kAudioUnitSamples, 10, kAudioUnitSamples), kAudioInvalidArgument);
  EXPECT_EQ(voice->SetLoopRange(10, 3, 20, kAudioUnitSamples), kAudioUnsupported);
  EXPECT_EQ(voice->SetLoopRange(10, kAudioUnitSamples, 20, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(channel->loopStart, 10u);
  EXPECT_EQ(channel->loopLength, 11u);
  EXPECT_EQ(voice->SetPosition(1000, kAudioUnitSamples), kAudioPastEnd);
  EXPECT_EQ(voice->SetPosition(999, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(voice->SetPriority(257), kAudioInvalidArgument);
  EXPECT_EQ(voice->SetPriority(256), kAudioOk);
  EXPECT_EQ(voice->SetDelay(4, 0, 0), kAudioInvalidArgument);
  EXPECT_EQ(voice->SetRepeatCount(-2), kAudioInvalidArgument);
  EXPECT_EQ(group->Release(), kAudioOk);
}

TEST_F(VoiceValues, EndDelayKeepsTheVoiceUntilItHasCounted) {
  AudioEngine* engine = MakeEngine(2);
  // 10 ms at 48 kHz, played on a virtual channel.
  SoundResource* sound = MakeSound(engine, 480);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  voice->SetCallback(HearVoice);
  ASSERT_EQ(voice->SetDelay(kVoiceDelayEnd, 100, 0), kAudioOk);
  bool playing = false;
  ASSERT_EQ(engine->UpdateVoices(20), kAudioOk);
  bool channelPlaying = true;
  voice->channels[0]->IsPlaying(&channelPlaying);
  EXPECT_FALSE(channelPlaying);
  for (uint32_t step : {30u, 30u, 30u}) {
    ASSERT_EQ(engine->UpdateVoices(step), kAudioOk);
    EXPECT_EQ(voice->IsPlaying(&playing), kAudioOk);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(Heard().empty());
  }
  ASSERT_EQ(engine->UpdateVoices(20), kAudioOk);
  ASSERT_EQ(Heard().size(), 1u);
  EXPECT_EQ(Heard()[0].kind, kVoiceCallbackEnded);
  EXPECT_EQ(Heard()[0].first, 0);
  Voice* stale = nullptr;
  EXPECT_EQ(ResolveVoiceHandle(handle, &stale), kAudioInvalidHandle);
  EXPECT_EQ(sound->playingCount, 0);
}

TEST_F(VoiceValues, InputLevelRowsFollowTheLayout) {
  AudioEngine* engine = MakeEngine(2, 1);
  SoundResource* sound = MakeSound(engine, 1000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  const float row[2] = {0.5f, 2000.0f};
  float back[2] = {-1.0f, -1.0f};
  EXPECT_EQ(voice->GetInputLevels(0, back, 2), kAudioOk);
  EXPECT_EQ(back[0], 0.0f);
  EXPECT_EQ(voice->SetInputLevels(0, nullptr, 2, true), kAudioInvalidArgument);
  EXPECT_EQ(voice->SetInputLevels(engine->outputChannels, row, 2, true), kAudioInvalidArgument);
  EXPECT_EQ(voice->SetInputLevels(0, row, engine->maxInputChannels + 1, true), kAudioTooManyChannels);
  ASSERT_EQ(voice->SetInputLevels(1, row, 2, true), kAudioOk);
  EXPECT_EQ(voice->levelMode, kVoiceLevelsByMatrix);
  ASSERT_EQ(voice->GetInputLevels(1, back, 2), kAudioOk);
  EXPECT_EQ(back[0], 0.5f);
  EXPECT_EQ(back[1], 1000.0f);
  const ChannelCall* pushed = recording_[0].Last("input");
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->values, (std::vector<float>{1.0f, 0.5f, 1000.0f}));
  engine->speakerLayout = 1;
  EXPECT_EQ(voice->SetInputLevels(1, row, 2, true), kAudioNoSuchSpeaker);
  engine->speakerLayout = 2;
  // The stop gives the row back to the pool.
  EXPECT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
  EXPECT_EQ(voice->levelMatrix, nullptr);
}

TEST_F(VoiceValues, VariationsDrawFrequencyVolumeThenPan) {
  AudioEngine* engine = MakeEngine(2);
  SoundResource* sound = MakeSound(engine, 1000);
  sound->frequencyVariation = 1000.0f;
  sound->volumeVariation = 0.25f;
  sound->panVariation = 0.5f;
  sound->defaultVolume = 0.5f;
  GetAudioProcessState().randomState = 12345u;
  uint32_t state = 12345u;
  auto next = [&state]() {
    state = state * 214013u + 2531011u;
    return static_cast<float>((state >> 16) & 0x7FFF) * (2.0f / 32767.0f) - 1.0f;
  };
  const float hz = 48000.0f + 1000.0f * next();
  const float level = 0.5f + 0.25f * next();
  const float place = 0.5f * next();
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  EXPECT_FLOAT_EQ(voice->frequency, hz);
  EXPECT_FLOAT_EQ(voice->volume, level);
  EXPECT_FLOAT_EQ(voice->pan, place);
  EXPECT_EQ(GetAudioProcessState().randomState, state);
}

TEST_F(VoiceValues, SyncPointsAreReportedOnceInOrder) {
  AudioEngine* engine = MakeEngine(2);
  SoundResource* sound = MakeSound(engine, 48000);
  for (uint32_t offset : {100u, 500u, 900u}) {
    SoundMarker* point = nullptr;
    ASSERT_EQ(sound->AddMarker(offset, kAudioUnitSamples, nullptr, &point), kAudioOk);
  }
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  voice->SetCallback(HearVoice);
  // Each update first reports what the channel passed up to it, then advances 480 frames.
  for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(engine->UpdateVoices(10), kAudioOk);
  ASSERT_EQ(Heard().size(), 1u);
  EXPECT_EQ(Heard()[0].kind, kVoiceCallbackSyncPoint);
  EXPECT_EQ(Heard()[0].first, 0);
  // Turning round at frame 960 re-aims the cursor without reporting; going back passes 900 and 500.
  ASSERT_EQ(voice->SetFrequency(-48000.0f), kAudioOk);
  EXPECT_EQ(Heard().size(), 1u);
  for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(engine->UpdateVoices(10), kAudioOk);
  ASSERT_EQ(Heard().size(), 3u);
  EXPECT_EQ(Heard()[1].first, 2);
  EXPECT_EQ(Heard()[2].first, 1);
  // Forward again from 0 after a position change: each point once more, in order.
  Heard().clear();
  ASSERT_EQ(voice->SetFrequency(48000.0f), kAudioOk);
  ASSERT_EQ(voice->SetPosition(0, kAudioUnitSamples), kAudioOk);
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(engine->UpdateVoices(10), kAudioOk);
  ASSERT_EQ(Heard().size(), 3u);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Heard()[static_cast<size_t>(i)].first, i);
}

}  // namespace
