/*
 * Checks how the engine hands out its voices: which slot a play takes, when it is refused or
 * steals, and which voices get the scarce real channels while the others run virtual. Tests start
 * voices, keep their handles and resolve them again when needed, because a stopped or stolen voice
 * makes its handle stale. UpdateVoices moves voices between real and virtual channels by
 * importance and advances the fades of limit groups. HearVoice collects in Heard() what the
 * callbacks report, so a test sets it on the voices it wants to follow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/virtual_channel.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/tests/core/voice_test_support.h"

namespace {

using VoiceAllocation = VoiceTest;

// A handle that no longer resolves also answers false, so a test that needs the voice alive must
// check that separately.
bool IsVirtual(VoiceHandle handle) {
  Voice* voice = nullptr;
  if (ResolveVoiceHandle(handle, &voice) != kAudioOk) return false;
  bool virtualNow = false;
  voice->IsVirtual(&virtualNow);
  return virtualNow;
}

TEST_F(VoiceAllocation, TakingVoices) {
  AudioEngine* engine = MakeEngine(2);
  SoundResource* sound = MakeSound(engine, 48000);
  // Starting (paused) voices are not in the steal order yet.
  VoiceHandle a = 0, b = 0, c = 0x1234;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, true, &a), kAudioOk);
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, true, &b), kAudioOk);
  EXPECT_EQ(engine->PlaySoundResource(-1, sound, false, &c), kAudioNoFreeSlot);
  // It held 0x1234 before, so the zero shows that a refused play clears the handle.
  EXPECT_EQ(c, 0u);
  // Two voices have the slots 0 and 1, so 2 is the first index out of range.
  EXPECT_EQ(engine->PlaySoundResource(2, sound, false, &c), kAudioInvalidArgument);
  EXPECT_EQ(engine->PlaySoundResource(-1, nullptr, false, &c), kAudioInvalidArgument);
  sound->openState = kSoundOpening;
  // Both voices are still taken, yet the answer is not kAudioNoFreeSlot: the sound's state is
  // checked before a voice is looked for.
  EXPECT_EQ(engine->PlaySoundResource(-1, sound, false, &c), kAudioNotReady);
  sound->openState = kSoundReady;

  // Playing voices: the least important one is stolen with the callback told.
  VoiceOf(a)->Stop(kVoiceStopByGame);
  VoiceOf(b)->Stop(kVoiceStopByGame);
  SoundResource* important = MakeSound(engine, 48000);
  // A lower number is more important, so 0 outranks 200.
  important->defaultPriority = 0;
  SoundResource* minor = MakeSound(engine, 48000);
  minor->defaultPriority = 200;
  ASSERT_EQ(engine->PlaySoundResource(-1, minor, false, &b), kAudioOk);
  ASSERT_EQ(engine->PlaySoundResource(-1, important, false, &a), kAudioOk);
  VoiceOf(a)->SetCallback(HearVoice);
  VoiceOf(b)->SetCallback(HearVoice);
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &c), kAudioOk);
  ASSERT_EQ(Heard().size(), 1u);
  EXPECT_EQ(Heard()[0].handle, b);
  EXPECT_EQ(Heard()[0].kind, kVoiceCallbackEnded);
  // The new voice sits in the slot of the stolen one, but the handles differ, so the old handle is
  // recognised as stale rather than reaching the new sound.
  EXPECT_EQ(VoiceHandleSlot(c), VoiceHandleSlot(b));
  Voice* stale = nullptr;
  EXPECT_EQ(ResolveVoiceHandle(b, &stale), kAudioVoiceStolen);

  // Behind a live handle the voice is re-used and the handle kept.
  VoiceHandle kept = a;
  // With index -2 the handle is an input too: it names the voice to use again.
  ASSERT_EQ(engine->PlaySoundResource(-2, sound, false, &kept), kAudioOk);
  EXPECT_EQ(kept, a);
  EXPECT_EQ(VoiceOf(kept)->CurrentSound(), sound);
}

// Stopping the voices of a sound stops those that play it or a part of it, and the sound is no
// longer marked in use.
TEST_F(VoiceAllocation, StoppingTheVoicesOfASoundLeavesOthersAndClearsItsUse) {
  AudioEngine* engine = MakeEngine(4, 4);
  SoundResource* sound = MakeSound(engine, 48000);
  SoundResource* other = MakeSound(engine, 48000);
  VoiceHandle a = 0, b = 0, c = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &a), kAudioOk);
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &b), kAudioOk);
  ASSERT_EQ(engine->PlaySoundResource(-1, other, false, &c), kAudioOk);
  EXPECT_NE(sound->stateFlags & kSoundInUse, 0u);
  ASSERT_EQ(engine->StopVoicesOfSound(sound), kAudioOk);
  Voice* voice = nullptr;
  // Nobody has taken the slot since, so the handle is invalid rather than stolen.
  EXPECT_EQ(ResolveVoiceHandle(a, &voice), kAudioInvalidHandle);
  EXPECT_EQ(ResolveVoiceHandle(b, &voice), kAudioInvalidHandle);
  EXPECT_EQ(ResolveVoiceHandle(c, &voice), kAudioOk);
  EXPECT_EQ(sound->playingCount, 0);
  EXPECT_EQ(sound->stateFlags & kSoundInUse, 0u);
  EXPECT_NE(other->stateFlags & kSoundInUse, 0u);
}

TEST_F(VoiceAllocation, EffectUnitsRefuseAnIndexPastTheVoices) {
  // A second engine that owns just the effect graph in which the unit is made. It has to outlive
  // the voice that plays the unit.
  AudioEngine graph;
  ASSERT_EQ(graph.InitEffectGraph(AudioEngineMixSettings{}), kAudioOk);
  EffectUnit* unit = nullptr;
  EffectDescriptor descriptor;
  // Clears every field, so that those not set below are zero instead of indeterminate.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.unitKind = kUnitKindInternal;
  descriptor.instanceSize = kEffectStateOffset;
  ASSERT_EQ(CreateEffectUnitFromDescriptor(&graph, &descriptor, &unit), kAudioOk);
  AudioEngine* engine = MakeEngine(3, 2);
  VoiceHandle handle = 0;
  // Three voices have the slots 0 to 2: 3 is the first index refused, and 2, used below, is the
  // last one accepted.
  EXPECT_EQ(engine->PlayEffectUnit(3, unit, false, &handle), kAudioInvalidArgument);
  EXPECT_EQ(engine->PlayEffectUnit(-1, nullptr, false, &handle), kAudioInvalidArgument);
  ASSERT_EQ(engine->PlayEffectUnit(2, unit, false, &handle), kAudioOk);
  EXPECT_EQ(VoiceHandleSlot(handle), 2u);
  EXPECT_EQ(VoiceOf(handle)->channels[0]->sourceUnit, unit);
  // The voice's channel points at the unit, so it is stopped before the graph goes.
  EXPECT_EQ(VoiceOf(handle)->Stop(kVoiceStopByGame), kAudioOk);
  graph.ReleaseEffectGraph();
}

TEST_F(VoiceAllocation, AVoiceArrayWithoutMemoryIsRefusedAndTheOldOneKept) {
  TestHeap::Get().Install();
  AudioEngine* engine = MakeEngine(4);
  SoundResource* sound = MakeSound(engine, 48000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  // Picks the next allocation, the first that InitVoices makes. The new array must be obtained
  // before the old one is touched, since the four voices and the playing one are expected to
  // survive.
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  EXPECT_EQ(engine->InitVoices(8), kAudioOutOfMemory);
  EXPECT_EQ(engine->voiceCount, 4);
  bool playing = false;
  ASSERT_EQ(VoiceOf(handle)->IsPlaying(&playing), kAudioOk);
  EXPECT_TRUE(playing);
  // An engine whose voices cannot be made does not start, and leaves nothing behind.
  AudioEngine* second = Make();
  // An array of 16 voices is one byte over this limit, while smaller allocations during Init still
  // succeed. The failure therefore comes at the voices, with other parts of the engine possibly
  // set up already.
  TestHeap::Get().failAbove = sizeof(Voice) * 16 - 1;
  EXPECT_EQ(second->Init(16, kAudioInitNoSoftwareMixing | kAudioInitNoStreamThread, nullptr), kAudioOutOfMemory);
  EXPECT_EQ(second->voices, nullptr);
  TestHeap::Get().failAbove = UINT64_MAX;
}

TEST_F(VoiceAllocation, AVoiceAskedToBeVirtualKeepsItsState) {
  AudioEngine* engine = MakeEngine(4, 2);
  SoundResource* sound = MakeSound(engine, 48000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  voice->SetCallback(HearVoice);
  ASSERT_FALSE(IsVirtual(handle));
  ASSERT_EQ(voice->SetVolume(0.3f), kAudioOk);
  ASSERT_EQ(voice->SetPan(0.5f), kAudioOk);
  ASSERT_EQ(voice->SetMute(true), kAudioOk);
  // Nothing advances the voice between here and the read below, so the position must come back as
  // exactly 1234 from the virtual channel.
  ASSERT_EQ(voice->SetPosition(1234, kAudioUnitSamples), kAudioOk);
  ASSERT_EQ(voice->SetVirtual(true), kAudioOk);
  EXPECT_TRUE(IsVirtual(handle));
  uint32_t at = 0;
  ASSERT_EQ(voice->GetPosition(&at, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(at, 1234u);
  EXPECT_EQ(voice->volume, 0.3f);
  EXPECT_EQ(voice->pan, 0.5f);
  EXPECT_NE(voice->voiceFlags & kVoiceMuted, 0u);
  ASSERT_EQ(Heard().size(), 1u);
  EXPECT_EQ(Heard()[0].kind, kVoiceCallbackVirtual);
  // The value is 1 for a voice that turns virtual and 0 for one that turns real again.
  EXPECT_EQ(Heard()[0].first, 1);
  // Going virtual is not a stop: the sound still counts the voice as playing.
  EXPECT_EQ(sound->playingCount, 1);
  // The released real channel is free for the next voice.
  VoiceHandle next = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &next), kAudioOk);
  EXPECT_FALSE(IsVirtual(next));
  MemoryReport report{};
  report.Init();
  ASSERT_EQ(voice->ReportMemory(&report), kAudioOk);
  // One voice record and one virtual channel; the real channel it gave up is no longer counted to
  // it.
  EXPECT_EQ(report.Sum(kMemoryCategoryVoices, 0), sizeof(Voice) + sizeof(VirtualChannel));
}

TEST_F(VoiceAllocation, QuietVoicesBecomeVirtualAndComeBack) {
  AudioEngine* engine = MakeEngine(4, 1);
  engine->initFlags |= kAudioInitVirtualByAudibility;
  // Used together with the flag above: 0.05 falls below it and 0.5 lies above.
  engine->virtualThreshold = 0.1f;
  SoundResource* sound = MakeSound(engine, 48000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  ASSERT_FALSE(IsVirtual(handle));
  ASSERT_EQ(VoiceOf(handle)->SetVolume(0.05f), kAudioOk);
  // Falling below the threshold takes effect inside SetVolume, without an engine pass; the way
  // back, below, is not immediate.
  EXPECT_TRUE(IsVirtual(handle));
  ASSERT_EQ(VoiceOf(handle)->SetVolume(0.5f), kAudioOk);
  EXPECT_TRUE(IsVirtual(handle)) << "made real by the engine's pass only";
  ASSERT_EQ(engine->UpdateVoices(1), kAudioOk);
  EXPECT_FALSE(IsVirtual(handle));
}

// What the output's updates saw of the engine being closed: the number of playing voices at each.
struct CloseWatch {
  AudioEngine* engine = nullptr;
  std::vector<int32_t> playing;
};

// The output's update is a plain function that is given no test data, so it finds the engine
// through this one shared object. It lives as long as the program, so a test assigns a fresh value
// before using it.
CloseWatch& Watch() {
  static CloseWatch watch;
  return watch;
}

// Stands in for the output's update and notes how many voices play at that moment. It walks the
// engine's voice array, so the array must still exist at each update during the close.
int32_t CountPlayingVoices(OutputState*) {
  AudioEngine* engine = Watch().engine;
  int32_t count = 0;
  for (int32_t i = 0; i < engine->voiceCount; ++i) {
    bool playing = false;
    if (engine->voices[i].IsPlaying(&playing) == kAudioOk && playing) ++count;
  }
  Watch().playing.push_back(count);
  return 0;
}

// The close runs one update with the voices still playing, then stops them all and runs the
// update that finds them stopped; the voice array goes afterwards.
TEST_F(VoiceAllocation, ClosingStopsEveryVoiceBetweenItsTwoUpdates) {
  AudioEngine* engine = MakeEngine(4);
  SoundResource* sound = MakeSound(engine, 480000);
  // Looping voices do not end by themselves, so the drop to zero must come from the close.
  sound->mode |= kSoundLoopNormal;
  VoiceHandle a = 0, b = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &a), kAudioOk);
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &b), kAudioOk);
  Watch() = CloseWatch{engine, {}};
  ASSERT_NE(engine->output, nullptr);
  // Set after the voices have started, so that the list holds no counts from the start-up.
  engine->output->descriptor.update = CountPlayingVoices;
  ASSERT_EQ(engine->Close(false), kAudioOk);
  // Exactly two entries: both voices playing at the first update, none at the second.
  EXPECT_EQ(Watch().playing, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(engine->voices, nullptr);
}

// Plays voices of one looping sound whose group allows two audible at a time. The group's
// behaviour decides what happens to one more: 0 refuses it, 1 mutes it and 2 replaces the least
// audible.
class LimitGroups : public VoiceTest {
 protected:
  // The group is attached before the first Play, so that each voice is counted in it from its
  // start.
  void MakeGroup(int32_t behaviour, float fadeTime) {
    engine_ = MakeEngine(8);
    ASSERT_EQ(engine_->CreateSoundLimitGroup("steps", &group_), kAudioOk);
    group_->maximumAudible = 2;
    group_->behaviour = behaviour;
    group_->fadeTime = fadeTime;
    sound_ = MakeSound(engine_, 480000);
    sound_->mode |= kSoundLoopNormal;
    ASSERT_EQ(sound_->SetLimitGroup(group_), kAudioOk);
  }
  // The sounds go before the group they were put in, and the list is emptied so that the released
  // pointers are not used again by the base's TearDown, which comes last.
  void TearDown() override {
    for (SoundResource* sound : sounds_) sound->Release();
    sounds_.clear();
    if (group_ != nullptr) group_->Release();
    VoiceTest::TearDown();
  }
  // Gives back 0 when the play is refused, as the handle starts at 0 and a refusal leaves it so.
  VoiceHandle Play(int32_t expected = kAudioOk) {
    VoiceHandle handle = 0;
    EXPECT_EQ(engine_->PlaySoundResource(-1, sound_, false, &handle), expected);
    return handle;
  }
  AudioEngine* engine_ = nullptr;
  SoundLimitGroup* group_ = nullptr;
  SoundResource* sound_ = nullptr;
};

TEST_F(LimitGroups, RefuseTheThird) {
  MakeGroup(0, 0.0f);
  Play();
  Play();
  // Eight voices exist and two are in use, so it is the group that refuses, not a lack of voices.
  EXPECT_EQ(Play(kAudioLimitGroupFull), 0u);
  int32_t playing = 0;
  group_->GetPlayingCount(&playing);
  EXPECT_EQ(playing, 2);
}

TEST_F(LimitGroups, MuteTheExcessAndFadeOverTheFadeTime) {
  MakeGroup(1, 0.1f);
  const VoiceHandle first = Play();
  const VoiceHandle second = Play();
  const VoiceHandle third = Play();
  // The excess voice starts at its level, aimed at silence, and fades out over the fade time.
  EXPECT_EQ(VoiceOf(third)->limitFade, 1.0f);
  EXPECT_EQ(VoiceOf(third)->limitFadeTarget, 0.0f);
  // 25 ms of a 100 ms fade: 1 - 25 / 100 = 0.75. The 75 ms below bring it to 0.
  ASSERT_EQ(engine_->UpdateVoices(25), kAudioOk);
  EXPECT_NEAR(VoiceOf(third)->limitFade, 0.75f, 1e-5f);
  EXPECT_EQ(VoiceOf(third)->limitFadeTarget, 0.0f);
  EXPECT_EQ(VoiceOf(first)->limitFade, 1.0f);
  EXPECT_EQ(VoiceOf(second)->limitFade, 1.0f);
  ASSERT_EQ(engine_->UpdateVoices(75), kAudioOk);
  EXPECT_EQ(VoiceOf(third)->limitFade, 0.0f);
  // Lowering the limit while the voices play makes the second one excess too, and the earliest
  // stays audible. Its fade starts from 1, so 50 ms bring it to 0.5.
  group_->maximumAudible = 1;
  ASSERT_EQ(engine_->UpdateVoices(50), kAudioOk);
  EXPECT_NEAR(VoiceOf(second)->limitFade, 0.5f, 1e-5f);
  ASSERT_EQ(engine_->UpdateVoices(50), kAudioOk);
  EXPECT_EQ(VoiceOf(second)->limitFade, 0.0f);
  EXPECT_EQ(VoiceOf(first)->limitFade, 1.0f);
  // Without a fade time the level switches at the next update.
  group_->fadeTime = 0.0f;
  // A limit of 0 leaves no room even for the first voice, and 1 ms is enough to silence it.
  group_->maximumAudible = 0;
  ASSERT_EQ(engine_->UpdateVoices(1), kAudioOk);
  EXPECT_EQ(VoiceOf(first)->limitFade, 0.0f);
}

TEST_F(LimitGroups, ReplaceTheLeastAudible) {
  MakeGroup(2, 0.0f);
  const VoiceHandle loud = Play();
  const VoiceHandle quiet = Play();
  VoiceOf(loud)->SetVolume(0.8f);
  VoiceOf(quiet)->SetVolume(0.2f);
  const VoiceHandle third = Play();
  // Six voices are still free, so taking the quiet one's slot is the group's choice; the sounds
  // are the same and the volumes, 0.2 against 0.8, decide.
  EXPECT_EQ(VoiceHandleSlot(third), VoiceHandleSlot(quiet));
  Voice* stale = nullptr;
  EXPECT_NE(ResolveVoiceHandle(quiet, &stale), kAudioOk);
  EXPECT_EQ(ResolveVoiceHandle(loud, &stale), kAudioOk);
}

TEST_F(VoiceAllocation, VirtualisationMatchesTheKeyOrder) {
  AudioEngine* engine = MakeEngine(8, 4);
  std::vector<VoiceHandle> handles;
  for (int32_t i = 0; i < 6; ++i) {
    SoundResource* sound = MakeSound(engine, 480000);
    // Priorities 0, 10, 20, 30, 40 and 50 on four real channels: the last two voices have to run
    // virtual.
    sound->defaultPriority = 10 * i;
    VoiceHandle handle = 0;
    ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
    VoiceOf(handle)->SetCallback(HearVoice);
    handles.push_back(handle);
  }
  // The reference: sorted by key, the first four play on real channels.
  auto check = [&]() {
    std::vector<VoiceHandle> order = handles;
    // A stable sort keeps voices with equal keys in the order they were started.
    std::stable_sort(order.begin(), order.end(),
                     [](VoiceHandle l, VoiceHandle r) { return VoiceOf(l)->priorityKey < VoiceOf(r)->priorityKey; });
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(IsVirtual(order[i]), i >= 4) << i;
  };
  ASSERT_EQ(engine->UpdateVoices(10), kAudioOk);
  check();
  EXPECT_TRUE(IsVirtual(handles[4]));
  EXPECT_TRUE(IsVirtual(handles[5]));
  // The callbacks were set after the start, and the first pass moved nobody, so nothing was
  // reported.
  EXPECT_TRUE(Heard().empty());

  // From 50 to 15, between the voices at 10 and 20. The order becomes 0, 10, 15, 20, 30, 40, so
  // the voice at 30 drops to fifth place and loses its channel.
  ASSERT_EQ(VoiceOf(handles[5])->SetPriority(15), kAudioOk);
  ASSERT_EQ(engine->UpdateVoices(10), kAudioOk);
  check();
  EXPECT_FALSE(IsVirtual(handles[5]));
  EXPECT_TRUE(IsVirtual(handles[3]));
  ASSERT_EQ(Heard().size(), 2u);
  // The loser is reported first: its channel has to be free before the promoted voice can have it.
  EXPECT_EQ(Heard()[0].handle, handles[3]);
  EXPECT_EQ(Heard()[0].kind, kVoiceCallbackVirtual);
  EXPECT_EQ(Heard()[0].first, 1);
  EXPECT_EQ(Heard()[1].handle, handles[5]);
  EXPECT_EQ(Heard()[1].kind, kVoiceCallbackVirtual);
  EXPECT_EQ(Heard()[1].first, 0);
  // The moved voices kept their place in their sounds.
  uint32_t at = 0;
  ASSERT_EQ(VoiceOf(handles[5])->GetPosition(&at, kAudioUnitSamples), kAudioOk);
  // Two updates of 10 ms at 48 samples per ms: 20 * 48 = 960. Virtual time counts like real time.
  EXPECT_EQ(at, 960u);
}

// A virtual voice of two parts more important than the real ones takes the channels of the two
// least important (each on one channel) at the next update: both go virtual, it plays on two real
// channels, and a more important real voice keeps its channel.
TEST_F(VoiceAllocation, APromotionGathersTheChannelsOfSeveralLessImportantVictims) {
  AudioEngine* engine = MakeEngine(8, 3);
  std::vector<VoiceHandle> singles;
  // Three voices fill the three real channels; the pair's priority of 50 will lie between the
  // first and the other two.
  for (int32_t priority : {10, 100, 110}) {
    SoundResource* sound = MakeSound(engine, 480000);
    sound->defaultPriority = priority;
    VoiceHandle handle = 0;
    ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
    singles.push_back(handle);
  }
  ASSERT_EQ(engine->UpdateVoices(10), kAudioOk);
  for (VoiceHandle handle : singles) EXPECT_FALSE(IsVirtual(handle));

  // The parts are made first, so that they are released before their parent.
  SoundResource* parts[2] = {MakeSound(engine, 480000), MakeSound(engine, 480000)};
  SoundResource* pair = MakeSound(engine, 480000);
  pair->kind = kSoundKindParentOfParts;
  pair->channels = 2;
  // The table gets its size before the parts are put in; each part then needs a channel of its
  // own.
  ASSERT_EQ(pair->SetPartTableSize(2), kAudioOk);
  for (int32_t p = 0; p < 2; ++p) ASSERT_EQ(pair->SetPart(p, parts[p]), kAudioOk);
  pair->defaultPriority = 50;
  VoiceHandle wide = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, pair, false, &wide), kAudioOk);
  // Starting does not push out the less important voices at 100 and 110; the exchange waits for
  // the next update.
  EXPECT_TRUE(IsVirtual(wide)) << "every real channel is taken";
  ASSERT_EQ(engine->UpdateVoices(10), kAudioOk);
  EXPECT_FALSE(IsVirtual(wide));
  EXPECT_EQ(VoiceOf(wide)->channelCount, 2);
  EXPECT_FALSE(IsVirtual(singles[0]));
  EXPECT_TRUE(IsVirtual(singles[1]));
  // One victim would free a single channel and the pair needs two, so both voices below it give
  // way.
  EXPECT_TRUE(IsVirtual(singles[2]));
}

}  // namespace
