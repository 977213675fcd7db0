#include <gtest/gtest.h>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/mix_group.h"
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

}  // namespace
