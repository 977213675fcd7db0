/*
 * Drives the audio engine object through creation, setup, Init, Update, Close and Release, and
 * checks both the returned codes and the engine's public fields. Most tests take an engine from
 * the fixture's Make, configure it, call Init with an output that records what it was asked for,
 * and then read the state back. Settings such as mix format and speaker layout come before Init,
 * which passes them on to the output. Engines in one process also share a count, locks, a spectrum
 * analyzer and worker threads, so several tests look at that process state around an Init or
 * Close.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/dsp/frequency_analyzer.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/tests/core/engine_test_support.h"

namespace {

TEST_F(EngineTest, SixteenEnginesLiveAndTheLowestFreeIndexIsReused) {
  AudioEngine* all[kMaxAudioEngines] = {};
  for (int32_t i = 0; i < kMaxAudioEngines; ++i) {
    ASSERT_EQ(AudioEngineCreate(&all[i]), kAudioOk);
    EXPECT_EQ(all[i]->engineIndex, i);
  }
  // Taken once the table is full, so a difference after the refused create could come only from
  // that attempt.
  const uint32_t bytes = GetAudioMemory().CurrentBytes();
  // Starts as a non-null value, so the null check below shows that a failed create writes the
  // caller's pointer.
  AudioEngine* extra = reinterpret_cast<AudioEngine*>(1);
  EXPECT_EQ(AudioEngineCreate(&extra), kAudioOutOfMemory);
  EXPECT_EQ(extra, nullptr);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes) << "the refused engine leaves nothing";
  for (int32_t i = 0; i < kMaxAudioEngines; ++i) {
    AudioEngine* found = nullptr;
    EXPECT_EQ(FindEngineByIndex(i, &found), kAudioOk);
    EXPECT_EQ(found, all[i]);
  }
  // Frees a slot in the middle of the table. The next engine must get index 3, which tells reuse
  // of the lowest free index apart from appending at the end.
  ASSERT_EQ(all[3]->Release(), kAudioOk);
  AudioEngine* again = nullptr;
  ASSERT_EQ(AudioEngineCreate(&again), kAudioOk);
  EXPECT_EQ(again->engineIndex, 3);
  // The old pointer in this slot is dead after its Release. Storing the new engine here lets the
  // last loop release sixteen live engines, each once.
  all[3] = again;
  for (AudioEngine* engine : all) EXPECT_EQ(engine->Release(), kAudioOk);
}

TEST_F(EngineTest, InitRefusesBadVoiceCountsAndASecondInit) {
  AudioEngine* engine = Make();
  // Both counts are refused before the output is reached: the ring's init count stays 0 and the
  // engine remains uninitialised, so Update refuses as well.
  EXPECT_EQ(engine->Init(4096, 0, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(engine->Init(-1, 0, nullptr), kAudioInvalidArgument);
  EXPECT_FALSE(engine->initialised);
  EXPECT_EQ(FakeRing::Get().inits, 0) << "nothing was touched";
  EXPECT_EQ(engine->Update(), kAudioNotInitialised);

  // Zero voices is a valid request. The engine still gets its mixer and both groups; what is left
  // out is the virtual pool, which the 16-voice engine further down does have.
  ASSERT_EQ(engine->Init(0, kAudioInitMixerWokenByUpdate, nullptr), kAudioOk);
  EXPECT_EQ(engine->virtualPool, nullptr) << "no voices, no virtual pool";
  EXPECT_NE(engine->softwareMixer, nullptr);
  EXPECT_NE(engine->masterGroup, nullptr);
  EXPECT_NE(engine->masterLimitGroup, nullptr);
  // No format, layout or buffer size was set on this engine, so these are the defaults as they
  // arrive at the output: two channels and four blocks of 1024.
  EXPECT_EQ(FakeRing::Get().lastChannels, 2);
  EXPECT_EQ(FakeRing::Get().lastBlockLength, 1024u);
  EXPECT_EQ(FakeRing::Get().lastBlockCount, 4);
  // Neither a second Init nor a format change is accepted while the engine is initialised, even
  // with arguments that are valid before Init.
  EXPECT_EQ(engine->Init(8, 0, nullptr), kAudioAlreadyInitialised);
  EXPECT_EQ(engine->SetMixFormat(44100, 2, 0, 0, 1), kAudioAlreadyInitialised);
  EXPECT_EQ(engine->Close(false), kAudioOk);
  EXPECT_EQ(engine->masterGroup, nullptr);
  EXPECT_EQ(engine->output, nullptr);
  EXPECT_EQ(engine->Close(false), kAudioOk) << "closing twice is harmless";

  AudioEngine* voiced = Make();
  ASSERT_EQ(voiced->Init(16, kAudioInitMixerWokenByUpdate, nullptr), kAudioOk);
  ASSERT_NE(voiced->virtualPool, nullptr);
  EXPECT_EQ(voiced->virtualPool->Count(), 16);
}

TEST_F(EngineTest, AFailedInitKeepsLayoutRateAndFormatAndALaterInitSucceeds) {
  AudioEngine* engine = Make();
  // These settings differ from the defaults on purpose. If the failed Init reset them, the checks
  // below would find another rate, or two channels in place of quad's four.
  ASSERT_EQ(engine->SetMixFormat(44100, 5, 0, 0, 1), kAudioOk);
  ASSERT_EQ(engine->SetSpeakerLayout(kSpeakerLayoutQuad), kAudioOk);
  // The failure is raised inside the output's own init, so the engine has already begun building
  // things that it then has to take down again.
  FakeRing::Get().initResult = kAudioDeviceFailed;
  // Holds 0 or 1 for whether the lock exists, not a number of locks. The failed Init must leave
  // that answer as it found it.
  const int32_t processLocksBefore = GetAudioProcessState().processLock != nullptr;
  EXPECT_EQ(engine->Init(8, 0, nullptr), kAudioDeviceFailed);
  EXPECT_FALSE(engine->initialised);
  EXPECT_EQ(engine->speakerLayout, kSpeakerLayoutQuad);
  EXPECT_EQ(engine->outputChannels, 4);
  EXPECT_EQ(engine->mixRate, 44100);
  EXPECT_EQ(engine->mixFormat, 5);
  EXPECT_EQ(engine->output, nullptr);
  EXPECT_EQ(engine->outputKind, kFakeOutputKind) << "the kind stays for the next Init";
  EXPECT_EQ(GetAudioProcessState().processLock != nullptr, processLocksBefore != 0);
  EXPECT_EQ(GetAudioProcessState().limitGroupLock, nullptr) << "the lock this Init made is gone";

  // The output is made again from the kind; the registry went with the output, so the fake is
  // registered again.
  ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSound), kAudioOk);
  ASSERT_EQ(engine->plugins->RegisterOutput(FakeRing::Descriptor(), nullptr), kAudioOk);
  ASSERT_EQ(engine->SelectOutputKind(kFakeOutputKind), kAudioOk);
  // Clears the injected failure; the registered output would otherwise refuse this Init too.
  FakeRing::Get().initResult = 0;
  EXPECT_EQ(engine->Init(8, kAudioInitMixerWokenByUpdate, nullptr), kAudioOk);
  // Four channels reach the output although the layout was set before the failed Init, so the quad
  // setting survived both the failure and the change of output kind.
  EXPECT_EQ(FakeRing::Get().lastChannels, 4);
}

TEST_F(EngineTest, MixSettingsAreCheckedAndReadBack) {
  AudioEngine* engine = Make();
  EXPECT_EQ(engine->SetMixFormat(7999, 2, 0, 0, 1), kAudioInvalidArgument);
  EXPECT_EQ(engine->SetMixFormat(192001, 2, 0, 0, 1), kAudioInvalidArgument);
  // Seventeen outputs are too many, and the refusal must come before the layout is touched: it
  // still reads stereo afterwards.
  EXPECT_EQ(engine->SetMixFormat(48000, 2, 17, 0, 1), kAudioTooManyChannels);
  EXPECT_EQ(engine->speakerLayout, kSpeakerLayoutStereo);
  // An explicit output count replaces the named layout. Passing 4 turns stereo into the raw layout
  // with four channels, not into quad.
  EXPECT_EQ(engine->SetMixFormat(48000, 2, 4, 0, 1), kAudioOk);
  EXPECT_EQ(engine->speakerLayout, kSpeakerLayoutRaw);
  EXPECT_EQ(engine->outputChannels, 4);
  int32_t rate = 0, format = 0, outputs = 0, inputs = 0, kind = 0, bits = 0;
  EXPECT_EQ(engine->GetMixFormat(&rate, &format, &outputs, &inputs, &kind, &bits), kAudioOk);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(outputs, 4);
  // The sixth value passed in the setup was never 6: the fourth argument was 0, yet six inputs are
  // read back. The 16 bits below likewise follow from format 2.
  EXPECT_EQ(inputs, 6);
  EXPECT_EQ(bits, 16);

  // One block is too few and a block length of zero is refused; six blocks of 512 pass and are
  // read back unchanged.
  EXPECT_EQ(engine->SetMixBufferSize(512, 1), kAudioInvalidArgument);
  EXPECT_EQ(engine->SetMixBufferSize(0, 4), kAudioInvalidArgument);
  ASSERT_EQ(engine->SetMixBufferSize(512, 6), kAudioOk);
  uint32_t length = 0;
  int32_t count = 0;
  EXPECT_EQ(engine->GetMixBufferSize(&length, &count), kAudioOk);
  EXPECT_EQ(length, 512u);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(engine->SetMixerChannelCount(-1), kAudioInvalidArgument);
  EXPECT_EQ(engine->SetStreamReadSize(0, 8), kAudioInvalidArgument);
  // The second argument decides here: with the same size of 4096, 3 is refused and 4 is accepted.
  EXPECT_EQ(engine->SetStreamReadSize(4096, 3), kAudioInvalidArgument);
  EXPECT_EQ(engine->SetStreamReadSize(4096, 4), kAudioOk);
}

TEST_F(EngineTest, WithoutSoftwareMixingUpdatesAdvanceTheMixClockByElapsedTime) {
  AudioEngine* engine = Make();
  // With software mixing off there is no mixer or output unit, so the mix clock has to be moved by
  // Update from the time that has passed.
  ASSERT_EQ(engine->Init(0, kAudioInitNoSoftwareMixing | kAudioInitNoStreamThread, nullptr), kAudioOk);
  EXPECT_EQ(engine->softwareMixer, nullptr);
  EXPECT_EQ(engine->outputUnit, nullptr);
  // This first Update gives lastUpdateTime a recent starting point, so that the passes below
  // measure only the gap between two updates.
  ASSERT_EQ(engine->Update(), kAudioOk);
  for (int pass = 0; pass < 3; ++pass) {
    const uint64_t before = engine->mixClock;
    const uint32_t last = engine->lastUpdateTime;
    AudioSleep(5);
    ASSERT_EQ(engine->Update(), kAudioOk);
    // Elapsed time comes from the engine's own stamps, not from the requested sleep, so a sleep
    // that runs long does not upset the expected value.
    const uint32_t elapsed = engine->lastUpdateTime - last;
    EXPECT_GE(elapsed, 5u);
    // Multiplying before dividing keeps the precision, and the fraction is dropped: 44100 at 7 ms
    // gives 308, not 308.7. The 64-bit cast matters for long gaps, since 48000 times 89479 ms no
    // longer fits in 32 bits.
    EXPECT_EQ(engine->mixClock - before, static_cast<uint64_t>(engine->mixRate) * elapsed / 1000u);
  }
}

// The callback is a plain function with no test object behind it, so the count lives at namespace
// scope and must be reset before use.
int gDeviceCallbacks = 0;
int32_t CountDeviceCallbacks(void*, int32_t kind, void*, void*) {
  if (kind == kAudioNotifyDevicesChanged) ++gDeviceCallbacks;
  return 0;
}

TEST_F(EngineTest, ADeviceChangeGivesOneCallbackAtTheFirstUpdateAfterTheInterval) {
  AudioEngine* engine = Make();
  // The device count is set before the first Update, so 3 becomes the recorded state and the later
  // 4 is a change against it.
  Devices() = 3;
  ASSERT_EQ(engine->SetNotificationCallback(CountDeviceCallbacks), kAudioOk);
  gDeviceCallbacks = 0;
  ASSERT_EQ(engine->Init(0, kAudioInitNoSoftwareMixing | kAudioInitNoStreamThread, nullptr), kAudioOk);
  ASSERT_EQ(engine->Update(), kAudioOk);  // the first poll only records the sum
  const uint32_t polled = engine->lastDevicePoll;
  Devices() = 4;
  ASSERT_EQ(engine->Update(), kAudioOk);
  uint32_t now = 0;
  GetAudioClockMs(&now);
  // A slow machine may already have used up the poll interval here, in which case a callback is
  // legitimate, so the check applies only while the interval is still running. Unsigned
  // subtraction also gives the right gap when the millisecond clock wraps.
  if (now - polled < kAudioDevicePollMs) {
    EXPECT_EQ(gDeviceCallbacks, 0) << "polled again too early";
  }
  while (gDeviceCallbacks == 0) {
    GetAudioClockMs(&now);
    // Limits the wait to ten poll intervals, so a callback that never comes fails the test and
    // does not leave it looping.
    ASSERT_LT(now - polled, 10 * kAudioDevicePollMs) << "no callback";
    AudioSleep(20);
    ASSERT_EQ(engine->Update(), kAudioOk);
  }
  EXPECT_GE(engine->lastDevicePoll - polled, kAudioDevicePollMs);
  EXPECT_EQ(gDeviceCallbacks, 1);
  ASSERT_EQ(engine->Update(), kAudioOk);
  EXPECT_EQ(gDeviceCallbacks, 1) << "one change, one callback";
  engine->SetNotificationCallback(nullptr);
}

TEST_F(EngineTest, SpeakerLayoutsSetChannelsAndSortTheSpeakers) {
  AudioEngine* engine = Make();
  // An unsupported layout leaves both the layout and the channel count as they were.
  EXPECT_EQ(engine->SetSpeakerLayout(9), kAudioNotSupported);
  EXPECT_EQ(engine->speakerLayout, kSpeakerLayoutStereo);
  EXPECT_EQ(engine->outputChannels, 2);

  ASSERT_EQ(engine->SetSpeakerLayout(kSpeakerLayoutQuad), kAudioOk);
  EXPECT_EQ(engine->outputChannels, 4);
  // A reference, not a copy, so the checks after later Place and SetSpeakerLayout calls see the
  // new order.
  const SpeakerPlacement& placement = engine->speakerPlacement;
  ASSERT_EQ(placement.SortedCount(), 4);
  // Clockwise from the front left: front left, front right, rear right, rear left.
  const int32_t expected[4] = {0, 1, 5, 4};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(placement.sorted[i]->id, expected[i]) << i;
  // Compares three neighbouring pairs. The strict comparison rules out equal angles, which would
  // leave the order of two speakers undefined.
  for (int32_t i = 0; i + 1 < 4; ++i) {
    const SpeakerRecord& a = *placement.sorted[i];
    const SpeakerRecord& b = *placement.sorted[i + 1];
    EXPECT_LT(SpeakerPseudoAngle(a.x, a.y), SpeakerPseudoAngle(b.x, b.y));
  }

  // Speaker 2 never takes part in the quad order, even when placed active.
  ASSERT_EQ(engine->speakerPlacement.Place(2, 0.0f, 1.0f, true, kSpeakerLayoutQuad, 4), kAudioOk);
  ASSERT_EQ(placement.SortedCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_NE(placement.sorted[i]->id, 2);

  ASSERT_EQ(engine->SetSpeakerLayout(kSpeakerLayout51), kAudioOk);
  EXPECT_EQ(engine->outputChannels, 6);
  // Six channels but five sorted speakers: the low-frequency one has an output channel without a
  // place in the angular order.
  ASSERT_EQ(placement.SortedCount(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_NE(placement.sorted[i]->id, 3) << "the low-frequency speaker never sorts";

  // Each row is a layout number and its channel count. The rows run on one engine, so each also
  // tests the change from the layout before it; 6 and 10 share a count of eight.
  const int32_t channels[][2] = {{1, 1}, {4, 5}, {6, 8}, {10, 8}, {11, 12}, {12, 14}};
  for (const auto& row : channels) {
    EXPECT_EQ(engine->SetSpeakerLayout(row[0]), kAudioOk);
    EXPECT_EQ(engine->outputChannels, row[1]) << row[0];
  }
}

TEST_F(EngineTest, TheFoldedLayoutWithoutConverterMemoryEndsInStereo) {
  // Installed before the engine is made, so the engine's own allocations are counted by the test
  // heap as well.
  TestHeap::Get().Install();
  AudioEngine* engine = Make();
  ASSERT_EQ(engine->SetSpeakerLayout(kSpeakerLayoutFoldedFiveOne), kAudioOk);
  EXPECT_NE(engine->downmix, nullptr);
  EXPECT_EQ(engine->outputChannels, 6);
  // The number of allocations so far is the index of the next one, so this makes the next
  // allocation fail. Going back to stereo must succeed regardless.
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  ASSERT_EQ(engine->SetSpeakerLayout(kSpeakerLayoutStereo), kAudioOk);
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  EXPECT_EQ(engine->SetSpeakerLayout(kSpeakerLayoutFoldedFiveOne), kAudioOutOfMemory);
  // The refused change must not stop halfway: layout, channel count and converter pointer all have
  // to describe plain stereo.
  EXPECT_EQ(engine->speakerLayout, kSpeakerLayoutStereo);
  EXPECT_EQ(engine->outputChannels, 2);
  EXPECT_EQ(engine->downmix, nullptr);
}

TEST_F(EngineTest, DeviceSelectionAndCapabilities) {
  AudioEngine* engine = Make();
  OutputInstance* instance = engine->output;
  ASSERT_EQ(engine->SelectOutputKind(kFakeOutputKind), kAudioOk);
  EXPECT_EQ(engine->output, instance) << "the kind in use keeps its instance";
  int32_t count = 0;
  ASSERT_EQ(engine->GetDeviceCount(&count), kAudioOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(engine->SelectDevice(1), kAudioOk);
  // The value -1 is accepted and reads back as device 0. With two devices the valid range is
  // therefore -1 to 1, and the refusals below probe 2 and -2.
  EXPECT_EQ(engine->SelectDevice(-1), kAudioOk);
  int32_t selected = -1;
  EXPECT_EQ(engine->GetSelectedDevice(&selected), kAudioOk);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(engine->SelectDevice(count), kAudioInvalidArgument);
  EXPECT_EQ(engine->SelectDevice(-2), kAudioInvalidArgument);
  // Starts at 99 so that the 0 read back must have been written by the call.
  uint32_t caps = 99;
  int32_t rate = 0, layout = 0;
  EXPECT_EQ(engine->GetDeviceCaps(0, &caps, &rate, &layout), kAudioOk);
  EXPECT_EQ(caps, 0u);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(layout, 2);
  EXPECT_EQ(engine->GetDeviceCaps(2, &caps, &rate, &layout), kAudioInvalidArgument);
  char name[8] = "xxxxxxx";
  unsigned char identifier[16];
  // Name and identifier are filled with junk first. An empty name and a zero in byte 15 then show
  // that both were written, the identifier up to its last byte.
  std::memset(identifier, 0xAA, sizeof identifier);
  EXPECT_EQ(engine->GetDeviceInfo(1, name, sizeof name, identifier), kAudioOk);
  EXPECT_STREQ(name, "") << "an output without descriptions gives an empty name";
  EXPECT_EQ(identifier[15], 0);
  EXPECT_EQ(engine->GetDeviceInfo(2, name, sizeof name, identifier), kAudioInvalidArgument);
  int32_t captures = -1;
  EXPECT_EQ(engine->GetCaptureDeviceCount(&captures), kAudioOk);
  EXPECT_EQ(captures, 0);
  EXPECT_EQ(engine->GetCaptureDeviceInfo(0, name, sizeof name, identifier), kAudioInvalidArgument);
  EXPECT_EQ(engine->GetCaptureDeviceCount(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(engine->SelectOutputKind(kOutputKindNoSound), kAudioOk);
  EXPECT_EQ(engine->outputKind, kOutputKindNoSound);
  ASSERT_EQ(engine->Init(0, 0, nullptr), kAudioOk);
  // The same query on device 0 succeeded before Init; afterwards it is refused.
  EXPECT_EQ(engine->GetDeviceCaps(0, &caps, &rate, &layout), kAudioAlreadyInitialised);
}

TEST_F(EngineTest, ClosingTheLastInitialisedEngineFreesTheSharedParts) {
  AudioEngine* first = Make();
  AudioEngine* second = Make();
  ASSERT_EQ(first->Init(0, kAudioInitMixerWokenByUpdate, nullptr), kAudioOk);
  ASSERT_EQ(second->Init(0, kAudioInitMixerWokenByUpdate, nullptr), kAudioOk);
  EXPECT_EQ(GetAudioProcessState().initialisedEngines, 2);
  float bands[64];
  MixGroup* master = nullptr;
  ASSERT_EQ(first->GetMasterMixGroup(&master), kAudioOk);
  // After a request for bands the shared analyzer exists, which gives the two closes below
  // something to keep and then to free.
  ASSERT_EQ(master->GetFrequencyBands(bands, 64, 0, 0), kAudioOk);
  EXPECT_NE(GetAudioProcessState().spectrumAnalyzer, nullptr);
  EXPECT_TRUE(second->streamThread.IsRunning());
  // Another engine thread of the process (a file reader, say).
  AudioThread reader;
  // The thread belongs to neither engine, so whether it runs depends on the process-wide shutdown
  // and not on one engine's Close.
  ASSERT_EQ(reader.Start("reader", [](void*) {}, nullptr, 0, 0, 0, false, 1, nullptr), kAudioOk);
  // One engine is left, so only the first engine's own stream thread may stop; the shared
  // analyzer, lock and reader have to stay for the second.
  ASSERT_EQ(first->Close(false), kAudioOk);
  EXPECT_TRUE(reader.IsRunning()) << "one of two engines closed";
  EXPECT_NE(GetAudioProcessState().spectrumAnalyzer, nullptr) << "another engine is still initialised";
  EXPECT_NE(GetAudioProcessState().processLock, nullptr);
  EXPECT_TRUE(second->streamThread.IsRunning());
  EXPECT_FALSE(first->streamThread.IsRunning());
  ASSERT_EQ(second->Close(false), kAudioOk);
  EXPECT_EQ(GetAudioProcessState().spectrumAnalyzer, nullptr);
  EXPECT_EQ(GetAudioProcessState().processLock, nullptr);
  EXPECT_EQ(GetAudioProcessState().limitGroupLock, nullptr);
  EXPECT_FALSE(second->streamThread.IsRunning());
  EXPECT_FALSE(reader.IsRunning()) << "the last close stops every engine thread";
  EXPECT_EQ(GetAudioProcessState().initialisedEngines, 0);
}

TEST_F(EngineTest, ReleasingANeverInitialisedEngineFreesItsRegistryAndConverter) {
  AudioEngine* engine = Make();
  // The folded layout creates the converter ahead of any Init. Without it and the registry,
  // Release would have nothing to free and the test would prove little.
  ASSERT_EQ(engine->SetSpeakerLayout(kSpeakerLayoutFoldedFiveOne), kAudioOk);
  ASSERT_NE(engine->plugins, nullptr);
  ASSERT_NE(engine->downmix, nullptr);
  Forget(engine);
  EXPECT_EQ(engine->Release(), kAudioOk);
  // The fixture checks that every byte came back.
}

}  // namespace
