/*
 * Drives voices through a whole engine: sounds are started with PlaySoundResource, the handle is
 * resolved to its Voice, and time moves on only when UpdateVoices is given milliseconds. What a
 * voice does is read from its own fields, from the calls kept by the recording channels, and from
 * the Heard log that the HearVoice callback fills. Two aliases of one fixture split the tests into
 * handle tests and value tests. Local playlists and reverb sends are detached from the engine's
 * objects before a test returns.
 */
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

// A handle packs the engine index from bit 28, the slot from bit 16 and a generation below that.
// Slot 5 of engine 2 starts at generation 1, and the first play moves it to 2. The generation is
// what tells a stale handle from the current one.
TEST_F(VoiceHandles, SlotsGenerationsAndStaleHandles) {
  // These two take engine indices 0 and 1, so the engine under test gets index 2 and its bits show
  // up in the handle.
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
  // The any-generation value matches whatever the slot holds now, while generation 0 is refused
  // even though slot 5 is playing.
  EXPECT_EQ(ResolveVoiceHandle(MakeVoiceHandle(2, 5, kVoiceGenerationAny), &any), kAudioOk);
  EXPECT_EQ(ResolveVoiceHandle(MakeVoiceHandle(2, 5, 0), &any), kAudioInvalidHandle);

  // The error for an old handle depends on the slot: after the stop it is merely invalid, and once
  // another sound has started there it is reported as stolen.
  EXPECT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
  EXPECT_EQ(ResolveVoiceHandle(first, &any), kAudioInvalidHandle);
  VoiceHandle second = 0;
  ASSERT_EQ(engine->PlaySoundResource(5, sound, false, &second), kAudioOk);
  EXPECT_NE(second, first);
  EXPECT_EQ(ResolveVoiceHandle(first, &any), kAudioVoiceStolen);

  // Past the last generation the count goes back to 1, not 0, because 0 does not resolve. Passing
  // true moves baseHandle along as well.
  voice->currentHandle = MakeVoiceHandle(2, 5, kVoiceGenerationLast);
  voice->AdvanceHandle(true);
  EXPECT_EQ(voice->currentHandle, MakeVoiceHandle(2, 5, 1));
  EXPECT_EQ(voice->baseHandle, voice->currentHandle);
}

// Each row lists what a stop does: whether the slot goes back to the free list, whether the
// callback is told, and whether the handle's generation moves on. A failed start frees the slot
// silently and keeps the generation. The two swap stops keep the slot, the channel and the handle.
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
    // The log is shared by all rows, so a callback from the previous row would otherwise count for
    // this one.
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
    // The channel is given up exactly when the slot is freed.
    EXPECT_EQ(voice->channels[0] != nullptr, !c.freed);
    // The swap rows leave the voice bound to slot 0. Stopping it here frees the slot for the next
    // row and brings the sound's playingCount down to 0 by the end.
    if (voice->Bound()) voice->Stop(kVoiceStopByGame);
  }
  EXPECT_EQ(sound->playingCount, 0);
}

// Setters either clamp or refuse: volume is held within 0 to 1000 with kAudioOk, while bad loop
// ranges, positions, priorities, delays and repeat counts return an error.
TEST_F(VoiceValues, ClampsMuteThroughGroupsAndBadArguments) {
  AudioEngine* engine = MakeEngine(4, 2);
  SoundResource* sound = MakeSound(engine, 1000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  RecordingChannel* channel = static_cast<RecordingChannel*>(voice->channels[0]);
  // The cast above holds only if the voice was given one of the fixture's recording channels, so
  // this is checked before the channel is used.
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
  // Muting a group silences the channel without touching the voice's own volume, which still reads
  // 0.5. A volume set meanwhile is remembered, and the channel gets 0.25 only when the mute is
  // lifted.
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
  // Both ends belong to the loop, so 10 to 20 is 20 - 10 + 1 = 11 samples. The end has to lie
  // after the start, which is why 10 to 10 is refused above.
  EXPECT_EQ(voice->SetLoopRange(10, kAudioUnitSamples, 20, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(channel->loopStart, 10u);
  EXPECT_EQ(channel->loopLength, 11u);
  // The sound has 1000 samples, so 999 is the last valid position. The voice refuses 1000 instead
  // of clamping it.
  EXPECT_EQ(voice->SetPosition(1000, kAudioUnitSamples), kAudioPastEnd);
  EXPECT_EQ(voice->SetPosition(999, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(voice->SetPriority(257), kAudioInvalidArgument);
  EXPECT_EQ(voice->SetPriority(256), kAudioOk);
  EXPECT_EQ(voice->SetDelay(4, 0, 0), kAudioInvalidArgument);
  EXPECT_EQ(voice->SetRepeatCount(-2), kAudioInvalidArgument);
  EXPECT_EQ(group->Release(), kAudioOk);
}

// When the channel runs out, a voice with an end delay stays alive and keeps reporting that it
// plays. Only when the delay has counted down does it send the ended callback, drop its handle and
// release the sound.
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
  // 20 ms is more than the 10 ms sound needs, so the channel ends within this first update.
  ASSERT_EQ(engine->UpdateVoices(20), kAudioOk);
  bool channelPlaying = true;
  voice->channels[0]->IsPlaying(&channelPlaying);
  EXPECT_FALSE(channelPlaying);
  // These steps add up to 90 ms, short of the 100 ms delay; the 20 ms after them takes it to 110.
  // The update in which the channel ended is not counted in full, or 20 + 90 would already have
  // ended the voice here.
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
  // Filled with -1 so that the 0 read from a voice without any levels is known to have been
  // written.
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
  // The channel is handed the speaker number first and then the clamped row, hence 1, 0.5 and
  // 1000.
  const ChannelCall* pushed = recording_[0].Last("input");
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->values, (std::vector<float>{1.0f, 0.5f, 1000.0f}));
  // Which speakers exist depends on the engine's layout: layout 1 has no speaker 1, so a row that
  // was accepted a moment ago is now refused.
  engine->speakerLayout = 1;
  EXPECT_EQ(voice->SetInputLevels(1, row, 2, true), kAudioNoSuchSpeaker);
  engine->speakerLayout = 2;
  // The stop gives the row back to the pool.
  EXPECT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
  EXPECT_EQ(voice->levelMatrix, nullptr);
}

// Starting a sound draws three random numbers in a fixed order and adds each, scaled by its
// variation, to the default. Comparing the final random state also shows that nothing else was
// drawn.
TEST_F(VoiceValues, VariationsDrawFrequencyVolumeThenPan) {
  AudioEngine* engine = MakeEngine(2);
  SoundResource* sound = MakeSound(engine, 1000);
  sound->frequencyVariation = 1000.0f;
  sound->volumeVariation = 0.25f;
  sound->panVariation = 0.5f;
  sound->defaultVolume = 0.5f;
  GetAudioProcessState().randomState = 12345u;
  uint32_t state = 12345u;
  // Repeats the engine's generator: the state steps on in wrapping 32-bit arithmetic and 15 of its
  // upper bits are mapped to -1 to 1. From 12345 the first draw is 7584, or about -0.537, which
  // gives a frequency near 47,463 Hz.
  auto next = [&state]() {
    state = state * 214013u + 2531011u;
    return static_cast<float>((state >> 16) & 0x7FFF) * (2.0f / 32767.0f) - 1.0f;
  };
  // Each call to next moves the state on, so these three lines have to stay in this order.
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
  // At 48 kHz an update of 10 ms covers 480 frames, so the points fall into different updates: 100
  // in the first stretch, 500 and 900 in the second.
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
  // The first update has nothing to report, the second reports 100 and the third 500 and 900.
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(engine->UpdateVoices(10), kAudioOk);
  ASSERT_EQ(Heard().size(), 3u);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Heard()[static_cast<size_t>(i)].first, i);
}

}  // namespace

namespace {

// The send records of four instances for a few voice indices, as an engine's reverb keeps them.
class RecordedSends : public ReverbVoiceSends {
 public:
  // The table has room for four voice indices, so anything outside it is refused rather than
  // written past the end.
  int32_t SetVoiceProperties(int32_t instance, int32_t voiceIndex, const ReverbVoiceProperties* properties) override {
    if (instance < 0 || instance >= kReverbInstanceCount || voiceIndex < 0 || voiceIndex >= 4) return kAudioBadReverbInstance;
    records[instance][voiceIndex] = *properties;
    ++sets;
    return kAudioOk;
  }
  int32_t GetVoiceProperties(int32_t instance, int32_t voiceIndex, ReverbVoiceProperties* properties) override {
    if (instance < 0 || instance >= kReverbInstanceCount || voiceIndex < 0 || voiceIndex >= 4) return kAudioBadReverbInstance;
    *properties = records[instance][voiceIndex];
    return kAudioOk;
  }
  ReverbVoiceProperties records[kReverbInstanceCount][4] = {};
  int sets = 0;
};

// Entry units count from the start of the entry now playing, so the same value can mean different
// places in the whole sound. A position at or beyond the entry's length is refused, even where
// another entry follows.
TEST_F(VoiceValues, PlaylistPositionsFindTheirEntry) {
  AudioEngine* engine = MakeEngine(2, 1);
  SoundResource* plain = MakeSound(engine, 1000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, plain, false, &handle), kAudioOk);
  EXPECT_EQ(VoiceOf(handle)->SetPosition(0, kChannelUnitEntryFrames), kAudioInvalidArgument) << "no playlist";
  ASSERT_EQ(engine->StopVoicesOfSound(plain), kAudioOk);

  // Entries of 1,000 and 500 mono 16-bit samples at 48 kHz.
  SoundResource* sentence = MakeSound(engine, 1500);
  ASSERT_EQ(sentence->SetPartTableSize(2), kAudioOk);
  sentence->parts[0] = MakeSound(engine, 1000);
  sentence->parts[1] = MakeSound(engine, 500);
  // Each entry names a part and its length, so entry 1 starts at sample 1000 of the whole.
  PlaylistEntry entries[2] = {{0, 1000}, {1, 500}};
  sentence->playlist = entries;
  sentence->playlistCount = 2;
  ASSERT_EQ(engine->PlaySoundResource(-1, sentence, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  VoiceChannel* channel = voice->channels[0];
  struct Step {
    uint32_t value;
    uint32_t unit;
    int32_t result;
    uint32_t position;  // of the whole playlist, after the step
    int32_t entry;
  };
  // Each step starts from where the one before left the voice, so the order matters. In entry 1, 5
  // ms is 240 samples and gives 1240, and 200 bytes is 100 samples and gives 1100. After sample
  // 999 the voice is in entry 0, and 10 then means 10.
  const Step steps[] = {
      {1, kChannelUnitEntryIndexToo, kAudioOk, 1000, 1},
      {2, kChannelUnitEntryIndexToo, kAudioPastEnd, 1000, 1},  // past the playlist: nothing moves
      {100, kChannelUnitEntryFrames, kAudioOk, 1100, 1},        // within the entry now playing
      {500, kChannelUnitEntryFrames, kAudioPastEnd, 1100, 1},   // the entry's length
      {5, kChannelUnitEntryMilliseconds, kAudioOk, 1240, 1},
      {200, kChannelUnitEntryBytes, kAudioOk, 1100, 1},
      {999, kAudioUnitSamples, kAudioOk, 999, 0},               // back into the first entry
      {10, kChannelUnitEntryFrames, kAudioOk, 10, 0},
      {999, kChannelUnitEntryFrames, kAudioOk, 999, 0},
      {1000, kChannelUnitEntryFrames, kAudioPastEnd, 999, 0},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(voice->SetPosition(step.value, step.unit), step.result) << step.value << " unit " << step.unit;
    EXPECT_EQ(channel->position, step.position) << step.value << " unit " << step.unit;
    EXPECT_EQ(voice->sentenceIndex, step.entry) << step.value << " unit " << step.unit;
  }
  uint32_t within = 0;
  ASSERT_EQ(voice->SetPosition(1, kChannelUnitEntryIndexToo), kAudioOk);
  // The voice now stands at 1321 in the whole sound, and reading in entry frames takes the 1000 of
  // entry 0 off again.
  ASSERT_EQ(voice->SetPosition(321, kChannelUnitEntryFrames), kAudioOk);
  ASSERT_EQ(voice->GetPosition(&within, kChannelUnitEntryFrames), kAudioOk);
  EXPECT_EQ(within, 321u);
  ASSERT_EQ(engine->StopVoicesOfSound(sentence), kAudioOk);
  // The playlist array lives in this test, so the sound must not keep pointing at it.
  sentence->parts[0] = nullptr;
  sentence->parts[1] = nullptr;
  sentence->playlist = nullptr;
  sentence->playlistCount = 0;
}

// Replacing one part keeps the voices playing and shifts their position by the change in length,
// but only for voices beyond that entry. Setting a playlist ends them instead.
TEST_F(VoiceValues, ChangedPlaylistEntriesCorrectTheVoicesAndANewPlaylistStopsThem) {
  AudioEngine* engine = MakeEngine(2, 1);
  SoundResource* sentence = MakeSound(engine, 0);
  sentence->mode |= kSoundSoftware;
  ASSERT_EQ(sentence->SetPartTableSize(2), kAudioOk);
  SoundResource* first = MakeSound(engine, 1000);
  SoundResource* second = MakeSound(engine, 500);
  for (SoundResource* part : {first, second}) part->mode |= kSoundSoftware;
  ASSERT_EQ(sentence->SetPart(0, first), kAudioOk);
  ASSERT_EQ(sentence->SetPart(1, second), kAudioOk);
  // Without a list the parts are taken in order, giving 1000 + 500 samples.
  ASSERT_EQ(sentence->SetPartPlaylist(nullptr, 2), kAudioOk);
  ASSERT_EQ(sentence->length, 1500u);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sentence, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  // 1100 is 100 samples into the second entry. When the first shrinks from 1000 to 800, the start
  // of the second moves to 800 and the voice to 900.
  ASSERT_EQ(voice->SetPosition(1100, kAudioUnitSamples), kAudioOk);

  // The first entry becomes 200 samples shorter: the voice keeps its place 100 samples into the
  // second entry, and loops over the whole, shorter sound.
  SoundResource* shorter = MakeSound(engine, 800);
  shorter->mode |= kSoundSoftware;
  ASSERT_EQ(sentence->SetPart(0, shorter), kAudioOk);
  // The replaced part loses its parent, and it is put back in as the second part further down.
  EXPECT_EQ(first->parent, nullptr);
  EXPECT_EQ(sentence->length, 1300u);
  uint32_t position = 0;
  ASSERT_EQ(voice->GetPosition(&position, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(position, 900u);
  EXPECT_EQ(voice->loopStart, 0u);
  EXPECT_EQ(voice->loopLength, 1300u);
  // A voice before the changed entry's end stays where it is.
  ASSERT_EQ(voice->SetPosition(100, kAudioUnitSamples), kAudioOk);
  ASSERT_EQ(sentence->SetPart(1, first), kAudioOk);
  ASSERT_EQ(voice->GetPosition(&position, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(position, 100u);

  // A new playlist stops the voices that play the sound.
  ASSERT_EQ(sentence->SetPartPlaylist(nullptr, 2), kAudioOk);
  Voice* stopped = nullptr;
  // The slot has not been reused, so the handle is invalid rather than stolen.
  EXPECT_EQ(ResolveVoiceHandle(handle, &stopped), kAudioInvalidHandle);
}

// Records are kept by instance and voice slot. The flags choose which instances take the room
// level, while instance 0 takes the direct level without being named, and the voice keeps that
// direct level as a gain.
TEST_F(VoiceValues, ReverbSendsGoToEveryNamedInstance) {
  AudioEngine* engine = MakeEngine(2);
  RecordedSends sends;
  engine->reverbSends = &sends;
  SoundResource* sound = MakeSound(engine, 1000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  EXPECT_EQ(voice->SetReverbSend(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(voice->GetReverbSend(nullptr), kAudioInvalidArgument);
  ReverbVoiceProperties send;
  send.direct = -2000;
  send.room = -600;
  send.flags = 0x20;  // instance 1
  ASSERT_EQ(voice->SetReverbSend(&send), kAudioOk);
  const int32_t slot = voice->slot;
  EXPECT_EQ(sends.records[1][slot].room, -600);
  EXPECT_EQ(sends.records[0][slot].room, 0) << "an instance not named keeps its room level";
  EXPECT_EQ(sends.records[0][slot].direct, -2000) << "but takes the direct level";
  EXPECT_NEAR(voice->directLevel, 0.1f, 1e-6f);
  ReverbVoiceProperties read;
  read.flags = 0x20;
  ASSERT_EQ(voice->GetReverbSend(&read), kAudioOk);
  EXPECT_EQ(read.room, -600);
  // The read before filled this struct, so it is reset and the instance chosen anew.
  read = ReverbVoiceProperties();
  read.flags = 0x10;
  ASSERT_EQ(voice->GetReverbSend(&read), kAudioOk);
  EXPECT_EQ(read.room, 0);
  // Each voice slot has send records of its own: a second voice's send leaves the first one's.
  VoiceHandle otherHandle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &otherHandle), kAudioOk);
  Voice* other = VoiceOf(otherHandle);
  ASSERT_NE(other->slot, voice->slot);
  // The copy keeps the flags, so both voices write to instance 1 and only the slot separates their
  // records.
  ReverbVoiceProperties otherSend = send;
  otherSend.room = -300;
  ASSERT_EQ(other->SetReverbSend(&otherSend), kAudioOk);
  EXPECT_EQ(sends.records[1][other->slot].room, -300);
  EXPECT_EQ(sends.records[1][slot].room, -600);
  // A voice moved onto a virtual channel keeps its send records and direct level.
  ASSERT_EQ(voice->SetVirtual(true), kAudioOk);
  EXPECT_EQ(sends.records[1][slot].room, -600);
  EXPECT_NEAR(voice->directLevel, 0.1f, 1e-6f);
  EXPECT_EQ(voice->GetHeadUnit(nullptr), kAudioInvalidArgument);
  // Any non-null address will do here; it is not followed, only checked to have been set to null.
  EffectUnit* head = reinterpret_cast<EffectUnit*>(&sends);
  EXPECT_EQ(voice->GetHeadUnit(&head), kAudioNeedsSoftware) << "a channel that does not mix has no head";
  EXPECT_EQ(head, nullptr);
  ASSERT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
  // A stopped voice no longer takes sends, even through a pointer that was valid before.
  EXPECT_EQ(voice->SetReverbSend(&send), kAudioInvalidHandle);
  // The engine must not keep a pointer to the local sends once the test returns.
  engine->reverbSends = nullptr;
}

}  // namespace
