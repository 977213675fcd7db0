/*
 * Checks how voice handles are packed, renewed and resolved, and how engines are found in the
 * process-wide list of live engines. No real engine is built: a TestEngine links its own list
 * entry under a chosen index and, where needed, describes a voice array to it. Lookups then go
 * from handle to engine index, to slot, to the handle stored in that slot. The list is shared by
 * the tests, so each TestEngine unlinks itself when destroyed and leaves its index free for the
 * next test.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/voice_handle.h"

namespace {

// The leading pointer puts the handle at a non-zero offset, so a lookup that ignored
// currentHandleOffset would read the wrong field.
struct TestVoice {
  void* operations;
  VoiceHandle currentHandle;
};

// An engine as the registry sees it: its entry and its voice array.
struct TestEngine {
  // The list links this entry in place, so a TestEngine must not move once linked.
  LiveEngineEntry entry;
  std::vector<TestVoice> voices;

  void Link(int32_t index) { LinkLiveEngine(&entry, reinterpret_cast<AudioEngine*>(this), index); }
  // Needs Link first, because the engine index is packed into each handle. The entry keeps a raw
  // pointer to the vector's storage, so the vector must not be resized afterwards. A slot's handle
  // is found by byte arithmetic: voiceRecords + slot * voiceStride + currentHandleOffset.
  void GiveVoices(int32_t count) {
    voices.assign(static_cast<size_t>(count), TestVoice{nullptr, 0});
    for (int32_t slot = 0; slot < count; ++slot)
      voices[static_cast<size_t>(slot)].currentHandle = MakeVoiceHandle(static_cast<uint32_t>(entry.index),
                                                                        static_cast<uint32_t>(slot), 1);
    entry.voiceRecords = reinterpret_cast<unsigned char*>(voices.data());
    entry.voiceCount = count;
    entry.voiceStride = sizeof(TestVoice);
    entry.currentHandleOffset = offsetof(TestVoice, currentHandle);
  }
  // Also runs for engines that were never linked or were unlinked by hand, so UnlinkLiveEngine has
  // to accept both.
  ~TestEngine() { UnlinkLiveEngine(&entry); }
};

// The cast result serves as an identity to compare; the object behind it is not a real
// AudioEngine.
AudioEngine* AsEngine(TestEngine& engine) { return reinterpret_cast<AudioEngine*>(&engine); }

TEST(VoiceHandleTest, FieldsAndRenewal) {
  VoiceHandle handle = MakeVoiceHandle(15, 4095, 0x1234);
  // Engine in the top 4 bits, slot in the next 12, generation in the low 16: 15 << 28 | 4095 << 16
  // | 0x1234.
  EXPECT_EQ(handle, 0xFFFF1234u);
  EXPECT_EQ(VoiceHandleEngine(handle), 15u);
  EXPECT_EQ(VoiceHandleSlot(handle), 4095u);
  EXPECT_EQ(VoiceHandleGeneration(handle), 0x1234u);
  // Renewal changes the generation and keeps engine and slot.
  EXPECT_EQ(RenewVoiceHandle(MakeVoiceHandle(3, 7, 1)), MakeVoiceHandle(3, 7, 2));
  // Generations skip 0xFFFF (any) and 0 (none).
  EXPECT_EQ(RenewVoiceHandle(MakeVoiceHandle(3, 7, 0xFFFE)), MakeVoiceHandle(3, 7, 1));
}

TEST(LiveEngineTest, LowestFreeIndexAndLookup) {
  TestEngine a, b, d;
  a.Link(0);
  b.Link(1);
  d.Link(3);
  int32_t index = -1;
  ASSERT_EQ(AssignEngineIndex(&index), kAudioOk);
  // Indexes 0, 1 and 3 are taken, so the gap at 2 is chosen rather than 4.
  EXPECT_EQ(index, 2);
  // Starts as a valid engine, so the null below shows that a failed lookup clears the output.
  AudioEngine* found = AsEngine(a);
  EXPECT_EQ(FindEngineByIndex(2, &found), kAudioInvalidArgument);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(FindEngineByIndex(3, &found), kAudioOk);
  EXPECT_EQ(found, AsEngine(d));
  // New engines go to the front of the list.
  EXPECT_EQ(GetAudioProcessState().liveEngines.next, &d.entry.link);
}

TEST(LiveEngineTest, SeventeenthEngineHasNoIndex) {
  // Sized up front: growing the vector after linking would move entries the list points to.
  std::vector<TestEngine> engines(kMaxAudioEngines);
  for (int32_t i = 0; i < kMaxAudioEngines; ++i) engines[static_cast<size_t>(i)].Link(i);
  int32_t index = -1;
  EXPECT_EQ(AssignEngineIndex(&index), kAudioOutOfMemory);
  // Freeing one index in the middle is enough; the search finds 5 again although the others stay
  // taken.
  UnlinkLiveEngine(&engines[5].entry);
  ASSERT_EQ(AssignEngineIndex(&index), kAudioOk);
  EXPECT_EQ(index, 5);
}

TEST(LiveEngineTest, PointerValidation) {
  TestEngine live;
  live.Link(0);
  TestEngine released;  // never linked
  AudioEngine* out = nullptr;
  EXPECT_EQ(ValidateAudioEngine(nullptr, &out), kAudioInvalidHandle);
  EXPECT_EQ(ValidateAudioEngine(AsEngine(live), nullptr), kAudioInvalidArgument);
  // The object exists and its pointer is not null, yet it is refused: being in the live list is
  // what counts.
  EXPECT_EQ(ValidateAudioEngine(AsEngine(released), &out), kAudioInvalidHandle);
  EXPECT_EQ(ValidateAudioEngine(AsEngine(live), &out), kAudioOk);
  EXPECT_EQ(out, AsEngine(live));

  int object = 0;
  void* objectOut = nullptr;
  EXPECT_EQ(ValidateObjectPointer(&object, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(ValidateObjectPointer(nullptr, nullptr), kAudioInvalidArgument);  // the output is checked first
  EXPECT_EQ(ValidateObjectPointer(nullptr, &objectOut), kAudioInvalidHandle);
  // A plain int passes, so this check covers null and nothing about the object's type. The same
  // int stands in for a mix group below.
  EXPECT_EQ(ValidateObjectPointer(&object, &objectOut), kAudioOk);
  EXPECT_EQ(objectOut, &object);
  MixGroup* group = reinterpret_cast<MixGroup*>(&object);
  MixGroup* groupOut = nullptr;
  EXPECT_EQ(ValidateMixGroup(nullptr, nullptr), kAudioInvalidHandle);  // the group is checked first
  EXPECT_EQ(ValidateMixGroup(group, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(ValidateMixGroup(group, &groupOut), kAudioOk);
}

// The error tells how far the slot has moved on. With 0x10 given, a slot at 0x10 resolves, 0x11
// (one renewal) is an invalid handle, and 0x12 is a stolen voice. A given 0x11 against a slot at
// 0x10 also counts as stolen, so exactly one step ahead is the special case.
TEST(ResolveVoiceHandleTest, CheckOrderAndStaleRule) {
  TestEngine engine;
  engine.Link(2);
  TestEngine silent;  // live, but without a voice array yet
  silent.Link(4);
  engine.GiveVoices(8);
  TestVoice& voice = engine.voices[3];
  const VoiceHandle issued = MakeVoiceHandle(2, 3, 0x10);
  voice.currentHandle = issued;
  TestVoice& wrapped = engine.voices[5];
  wrapped.currentHandle = MakeVoiceHandle(2, 5, 1);
  // Renewing 0xFFFE yields 1, the value slot 5 holds. That is a single renewal, but 0xFFFE + 1 is
  // not 1, so the one-step case does not apply.
  const VoiceHandle beforeWrap = MakeVoiceHandle(2, 5, 0xFFFE);

  struct Case {
    const char* what;
    VoiceHandle slotHandle;  // what slot 3 holds
    VoiceHandle given;
    int32_t expected;
  } cases[] = {
      {"current handle", issued, issued, kAudioOk},
      {"renewed once", RenewVoiceHandle(issued), issued, kAudioInvalidHandle},
      {"renewed twice", RenewVoiceHandle(RenewVoiceHandle(issued)), issued, kAudioVoiceStolen},
      {"any generation", RenewVoiceHandle(RenewVoiceHandle(issued)), MakeVoiceHandle(2, 3, 0xFFFF), kAudioOk},
      {"generation 0", issued, MakeVoiceHandle(2, 3, 0), kAudioInvalidHandle},
      {"no engine with that index", issued, MakeVoiceHandle(9, 3, 0x10), kAudioInvalidHandle},
      {"engine without voices", issued, MakeVoiceHandle(4, 3, 0x10), kAudioNotInitialised},
      {"slot past the voice count", issued, MakeVoiceHandle(2, 8, 0x10), kAudioInvalidHandle},
      {"given generation ahead of the slot", issued, MakeVoiceHandle(2, 3, 0x11), kAudioVoiceStolen},
  };
  for (const Case& c : cases) {
    voice.currentHandle = c.slotHandle;
    // Any non-null address will do here; it makes the clearing on failure visible.
    Voice* out = reinterpret_cast<Voice*>(&engine);
    EXPECT_EQ(ResolveVoiceHandle(c.given, &out), c.expected) << c.what;
    if (c.expected == kAudioOk) {
      EXPECT_EQ(static_cast<void*>(out), static_cast<void*>(&voice)) << c.what;
    } else {
      EXPECT_EQ(out, nullptr) << c.what << ": the output is cleared first";
    }
  }
  // A renewal across the wrap (0xFFFE -> 1) counts as a later play.
  Voice* out = nullptr;
  EXPECT_EQ(ResolveVoiceHandle(beforeWrap, &out), kAudioVoiceStolen);
  // Slot 3 was left holding this very handle by the last case, so the null output is the sole
  // reason for the refusal.
  EXPECT_EQ(ResolveVoiceHandle(issued, nullptr), kAudioInvalidArgument);
}

// Here the given handle equals the one stored in the slot, so a plain comparison would accept it.
// Generation 0 has to be rejected before the comparison.
TEST(ResolveVoiceHandleTest, GenerationZeroRefusedEvenForFreeSlot) {
  TestEngine engine;
  engine.Link(1);
  engine.GiveVoices(4);
  // A free slot whose record was never started holds generation 0 itself.
  engine.voices[2].currentHandle = MakeVoiceHandle(1, 2, 0);
  Voice* out = nullptr;
  EXPECT_EQ(ResolveVoiceHandle(MakeVoiceHandle(1, 2, 0), &out), kAudioInvalidHandle);
  // 0xFFFF resolves whatever the slot holds, free or not.
  EXPECT_EQ(ResolveVoiceHandle(MakeVoiceHandle(1, 2, 0xFFFF), &out), kAudioOk);
  EXPECT_EQ(static_cast<void*>(out), static_cast<void*>(&engine.voices[2]));
}

}  // namespace
