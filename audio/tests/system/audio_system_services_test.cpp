/*
 * Drives the audio manager against a recording engine: a case sets the engine's clock, devices or
 * scripted answers, calls the manager, then checks the returned value, the manager's fields and
 * the engine's call log. Start brings the engine up, so a case that leaves it out sees the manager
 * without one, and DeviceTest fills the device list before it. Capture cases first pass through
 * the permission request. Later cases hand in hooks, stream callbacks, name queries and buffer
 * makers through process-wide setters, which is why they set them back or install the regular
 * callbacks again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/system/effect_plugin_type.h"
#include "audio/system/sound_feed.h"
#include "audio/system/scheduled_emitter.h"
#include "audio/system/smoothing_coefficient.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/system/voice_proxy.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/scripting/user_authorization.h"

namespace {

class AudioServicesTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // The permission is process-wide: every case starts without it.
    *GetUserAuthorizationState() = UserAuthorizationState();
  }
};

// Stands in for an emitter: records what the manager asks of it.
class TestEmitter : public ScheduledAudioEmitter {
 public:
  double GetScheduledStartTime() const override { return startTime; }
  VoiceProxy* GetMainVoice() const override { return voice; }
  void SetScheduledStartFlag() override { scheduledFlag = true; }
  void UpdateVoices3D() override { ++updates3D; }
  void UpdatePauseState() override { ++pauseUpdates; }
  // The value picks the time base: 0.0 means no schedule, a negative value is a delay from now
  // (-0.5 is half a second ahead) and a positive one is a point on the audio clock.
  double startTime = 0.0;
  // Borrowed from the test, which owns the asset behind it; an unscheduled emitter can leave it
  // null.
  VoiceProxy* voice = nullptr;
  bool scheduledFlag = false;
  int updates3D = 0;
  int pauseUpdates = 0;
};

// Takes the full path of request, prompt and answer instead of setting the state directly. The
// ASSERT macros return from this helper alone, so a failed grant is recorded but the calling test
// runs on.
void GrantMicrophone() {
  const bool grant = true;
  UserAuthorizationState* state = GetUserAuthorizationState();
  ASSERT_NE(state, nullptr);
  // An earlier grant ends the helper here, so no second request is made for a permission already
  // held.
  if (state->IsAuthorized(kAuthorizationAudioCapture) == grant) return;
  AuthorizationRequest* request = state->Request(kAuthorizationAudioCapture);
  ASSERT_NE(request, nullptr);
  const AuthorizationPrompt prompt = state->Update();
  // The answer is matched by the token of the prompt that Update has just returned, so Update has
  // to come before Commit.
  ASSERT_TRUE(state->Commit(prompt.answerToken, true));
  state->Update();  // the next frame's update removes the answered prompt's helper entity
  request->Release();
  ASSERT_TRUE(state->IsAuthorized(kAuthorizationAudioCapture));
}

TEST_F(AudioServicesTest, PauseFreezesTheAudioTimeAndAddsThePausedFrames) {
  Start();
  engine.mixRate = 48000;
  engine.mixClock = 48000;
  EXPECT_DOUBLE_EQ(manager->GetAudioTime(), 1.0);
  // The engine clock stands at 48000 frames here, which is 1.0 s at 48000 Hz and the value the
  // pause must hold.
  manager->SetPaused(true);
  engine.mixClock += 96000;
  EXPECT_DOUBLE_EQ(manager->GetAudioTime(), 1.0) << "time stands still while paused";
  // The argument chooses which of the two pause flags is asked about; so far SetPaused alone has
  // been called.
  EXPECT_TRUE(manager->IsPaused(false));
  EXPECT_FALSE(manager->IsPaused(true));
  // The second flag goes up before the first comes down, so the pause has no gap and its frames
  // are counted once.
  manager->SetApplicationPaused(true);
  manager->SetPaused(false);
  EXPECT_DOUBLE_EQ(manager->GetAudioTime(), 1.0) << "either flag holds the clock";
  manager->SetApplicationPaused(false);
  // The engine ran from 48000 to 144000 during the pause. The 96000 frames are booked when the
  // last flag clears, and the start mark returns to 0.
  EXPECT_EQ(manager->pausedFrames, 96000u);
  EXPECT_EQ(manager->pauseStartClock, 0u);
  // The engine is now at 168000; less the 96000 paused frames that leaves 72000, or 1.5 s.
  engine.mixClock += 24000;
  EXPECT_DOUBLE_EQ(manager->GetAudioTime(), 1.5) << "continues from the frozen value";
}

TEST_F(AudioServicesTest, ClockIsZeroWithoutAnEngine) {
  // A clock other than zero shows that the zeros below come from the manager's check for an engine
  // and not from the engine's own counter.
  engine.mixClock = 1000;
  EXPECT_EQ(manager->GetAudioTime(), 0.0);
  EXPECT_EQ(manager->GetMixClock(), 0u);
  manager->SetPaused(true);
  EXPECT_EQ(manager->pauseStartClock, 0u);
}

TEST_F(AudioServicesTest, ScheduledStartsUseTwoTimeBases) {
  Start();
  engine.mixRate = 48000;
  // Set directly in place of a real pause. An absolute start is given in audio time, so these
  // frames must be added to reach the engine clock; a delay from now starts at the engine clock
  // and must not include them.
  manager->pausedFrames = 1000;
  engine.mixClock = (uint64_t{1} << 32) + 100;  // the delay carries into the high word
  auto* asset = NewAsset("a.wav");
  asset->OpenFileResource();
  VoiceProxy* delayed = asset->CreateVoice(true, 0, 0);
  VoiceProxy* absolute = asset->CreateVoice(true, 0, 0);
  ASSERT_NE(delayed, nullptr);
  ASSERT_NE(absolute, nullptr);
  TestEmitter fromNow, atTime, unscheduled;
  fromNow.startTime = -0.5;
  fromNow.voice = delayed;
  atTime.startTime = 2.0;
  atTime.voice = absolute;
  manager->AddScheduledEmitter(&fromNow);
  manager->AddScheduledEmitter(&atTime);
  manager->AddScheduledEmitter(&unscheduled);
  // Drops the calls made while the voices were created, so the log holds what
  // StartScheduledEmitters does.
  engine.ClearLog();
  manager->StartScheduledEmitters();
  // Half a second is 24000 frames, giving 2^32 + 24100: high word 1, low word 24100.
  const uint64_t fromNowStart = engine.mixClock + 24000;
  // 2.0 s is 96000 frames, plus 1000 paused frames gives 97000, which fits the low word and leaves
  // the high word 0.
  const uint64_t atTimeStart = 96000 + 1000;
  std::vector<std::string> delays = engine.CallsOf("VoiceSetDelay");
  ASSERT_EQ(delays.size(), 2u);
  // Delays appear in the order the emitters were added. The 64-bit start is passed as two 32-bit
  // words, high word first.
  EXPECT_NE(delays[0].find(", 1, " + std::to_string(fromNowStart >> 32) + ", " +
                           std::to_string(static_cast<uint32_t>(fromNowStart)) + ")"),
            std::string::npos)
      << delays[0];
  EXPECT_NE(delays[1].find(", 1, 0, " + std::to_string(atTimeStart) + ")"), std::string::npos) << delays[1];
  EXPECT_TRUE(fromNow.scheduledFlag);
  EXPECT_TRUE(atTime.scheduledFlag);
  EXPECT_FALSE(unscheduled.scheduledFlag) << "the marker 0.0 is no schedule";
  EXPECT_EQ(unscheduled.updates3D, 1) << "every emitter of the list becomes active";
  EXPECT_EQ(manager->scheduledEmitters.Size(), 0u);
  EXPECT_EQ(manager->activeEmitters.Size(), 3u);
  manager->SetPaused(true);
  EXPECT_EQ(fromNow.pauseUpdates, 2) << "a pause change re-applies every active emitter's pause state";
  // The emitters are locals and the manager's active list holds their addresses, so they must
  // leave the list before the test returns.
  manager->RemoveEmitter(&fromNow);
  manager->RemoveEmitter(&atTime);
  manager->RemoveEmitter(&unscheduled);
  DestroyObjectNow(asset);
}

TEST_F(AudioServicesTest, ListenerAttributesGoForwardBeforeUp) {
  Start();
  const float position[3] = {1, 2, 3}, velocity[3] = {4, 5, 6}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
  // The manager takes up before forward while the engine takes them the other way round. The two
  // vectors have their 1 in different components, so a swap would read 0 in both checks below.
  manager->SetListenerAttributes(position, velocity, up, forward);
  EXPECT_EQ(engine.listenerForward[2], 1.0f);
  EXPECT_EQ(engine.listenerUp[1], 1.0f);
  EXPECT_EQ(engine.listenerPosition[0], 1.0f);
  EXPECT_EQ(engine.listenerVelocity[2], 6.0f);
}

// Three output devices whose identifiers differ in their first byte: 0xA0, 0xA1 and 0xA2 for
// indices 0 to 2. The list is filled before Start, so the engine already has it when it comes up
// with device 0 selected.
class DeviceTest : public AudioServicesTest {
 protected:
  void SetUp() override {
    AudioServicesTest::SetUp();
    engine.deviceCount = 3;
    engine.deviceIdentifiers.assign(3, {});
    for (int i = 0; i < 3; ++i) engine.deviceIdentifiers[i][0] = static_cast<unsigned char>(0xA0 + i);
    Start();
  }
};

TEST_F(DeviceTest, OutputDeviceSelectionByIdentifier) {
  // The remaining 15 bytes are zero, as in the fixture's identifiers, because the comparison
  // covers 16 bytes.
  unsigned char wanted[16] = {0xA0};
  engine.ClearLog();
  EXPECT_TRUE(manager->SelectOutputDevice(wanted)) << "already selected";
  EXPECT_EQ(engine.Count("EngineSelectDevice"), 0u);
  EXPECT_FALSE(manager->deviceChangePending);

  wanted[0] = 0xA2;
  EXPECT_TRUE(manager->SelectOutputDevice(wanted));
  EXPECT_EQ(engine.selectedDevice, 2);
  EXPECT_TRUE(manager->deviceChangePending);
  EXPECT_EQ(std::memcmp(manager->outputDeviceIdentifier, wanted, 16), 0);

  wanted[0] = 0xA1;
  // Device 1 is found by its identifier but refused by the engine. The manager then selects device
  // 2 again and still returns false, so the caller learns that its choice was not taken.
  engine.Script("EngineSelectDevice", kAudioFormatMismatch);
  EXPECT_FALSE(manager->SelectOutputDevice(wanted));
  EXPECT_EQ(engine.selectedDevice, 2) << "the refused device gives way to the previous one";
  EXPECT_EQ(engine.CallsOf("EngineSelectDevice").back(), "EngineSelectDevice(engine, 2)");

  wanted[0] = 0xEE;
  EXPECT_FALSE(manager->SelectOutputDevice(wanted)) << "no such device";
  // A null identifier asks for device 0 and succeeds, unlike an identifier that matches no device.
  EXPECT_TRUE(manager->SelectOutputDevice(nullptr));
  EXPECT_EQ(engine.selectedDevice, 0);
  EXPECT_EQ(manager->GetOutputDeviceCount(), 3);
}

TEST_F(DeviceTest, CaptureNamesAreMadeUniqueAndNeedPermission) {
  engine.captureDevices = {{"Mic"}, {"Mic"}, {"Line"}, {"Mic"}};
  engine.captureDevices[2].identifier[0] = 7;
  // Without permission the names are empty, a search gives -1 and a recording gives id 0; the
  // engine is not even asked for its driver count.
  EXPECT_EQ(manager->GetCaptureDeviceNames().size, 0u) << "no permission, no names";
  EXPECT_EQ(manager->FindCaptureDevice("Mic"), -1);
  EXPECT_EQ(manager->StartMicrophone(0, false, 1, 8000), 0);
  EXPECT_EQ(engine.Count("EngineGetRecordDriverCount"), 0u);
  GrantMicrophone();
  const CaptureDeviceNameList& names = manager->GetCaptureDeviceNames();
  ASSERT_EQ(names.size, 4u);
  // The first holder of a name keeps it, and later ones get a number that counts the repeats, not
  // the device index: the fourth device is the second repeat, hence "Mic (2)".
  const char* expected[] = {"Mic", "Mic (1)", "Line", "Mic (2)"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(names.data[i].name, expected[i]);
    // Renaming leaves the index alone, so it still addresses the engine's driver.
    EXPECT_EQ(names.data[i].index, static_cast<int32_t>(i));
  }
  EXPECT_EQ(manager->FindCaptureDevice("Mic (2)"), 3);
  // With permission an unknown name falls back to device 0, where the same search without
  // permission gave -1.
  EXPECT_EQ(manager->FindCaptureDevice("Unknown"), 0) << "no identifier match";
  const unsigned char line[16] = {7};
  manager->SetCaptureDeviceIdentifier(line);
  // A stored identifier is tried before the fallback: its first byte 7 matches the third device,
  // index 2.
  EXPECT_EQ(manager->FindCaptureDevice("Unknown"), 2) << "the stored identifier";
  int32_t minimum = 0, maximum = 0;
  manager->GetCaptureFrequencyRange(0, &minimum, &maximum);
  EXPECT_EQ(minimum, 8000);
  EXPECT_EQ(maximum, 48000);
}

TEST_F(DeviceTest, CaptureFormatMapping) {
  // Rows with two bits fix the precedence: 0x10 wins over 0x8, 0x8 over 0x20 and 0x40 over 0x80.
  // No bits at all gives the same format 2 with 2 bytes as 0x10.
  const struct {
    uint32_t caps;
    int32_t format, bytes;
  } cases[] = {{0x10 | 0x8, 2, 2}, {0x8 | 0x20, 1, 1}, {0x20, 3, 3}, {0x40 | 0x80, 4, 4}, {0x80, 5, 4}, {0, 2, 2}};
  for (const auto& c : cases) {
    const CaptureFormat format = CaptureFormatFromCaps(c.caps);
    EXPECT_EQ(format.format, c.format) << c.caps;
    EXPECT_EQ(format.bytesPerSample, c.bytes) << c.caps;
  }
}

TEST_F(DeviceTest, MicrophoneChecksItsLengthAndCapsItAt64Bits) {
  engine.captureDevices = {{"Mic"}};
  engine.captureDevices[0].caps = 0x40;  // 4 bytes per sample
  GrantMicrophone();
  ReportCapture reports;
  // A length of zero and, below, a rate of zero are each refused with one report and id 0, before
  // a sound is created.
  EXPECT_EQ(manager->StartMicrophone(0, false, 0, 44100), 0);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(manager->StartMicrophone(0, false, 1, 0), 0);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), 0u);

  reports.Clear();
  // 3600 s at 192000 Hz and 4 bytes is 2764800000 bytes. That is above the signed 32-bit limit of
  // 2147483647, so the size has to be worked out in 64 bits and then capped.
  const int32_t id = manager->StartMicrophone(0, true, 3600, 192000);
  EXPECT_NE(id, 0);
  ASSERT_EQ(reports.Count(), 1u) << "the cap is reported";
  // The cap is rounded down to a multiple of 4 so that the buffer ends on a whole sample.
  EXPECT_EQ(engine.lastCreateInfo.length, static_cast<uint32_t>(kMaxRecordingBytes - kMaxRecordingBytes % 4));
  EXPECT_GT(static_cast<int32_t>(engine.lastCreateInfo.length), 0) << "never a negative length";
  EXPECT_EQ(engine.lastCreateInfo.format, 4);
  EXPECT_EQ(engine.lastCreateInfo.channels, 1);
  EXPECT_NE(engine.CallsOf("EngineCreateSoundResource").back().find(", 1104, "), std::string::npos);
  ASSERT_EQ(engine.Count("EngineRecordStart"), 1u);
  EXPECT_NE(engine.CallsOf("EngineRecordStart")[0].find(", true)"), std::string::npos) << "the loop flag";
  EXPECT_TRUE(manager->StopMicrophone(0));
  // The id StartMicrophone returned is the asset's object id, which is how the test gets at the
  // asset and destroys it.
  auto* asset = AsSoundAsset(FindRegisteredObjectById(id));
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->channels, 1);
  EXPECT_FALSE(asset->handle.IsEmpty()) << "attached to its recording entry";
  DestroyObjectNow(asset);
}

TEST_F(DeviceTest, AFailedRecordingStartLeavesNoAssetBehind) {
  engine.captureDevices = {{"Mic"}};
  GrantMicrophone();
  ReportCapture reports;
  engine.Script("EngineRecordStart", kAudioRecordingFailed);
  int32_t assets = 0;
  // Counted before and after, so assets that exist for other reasons do not disturb the
  // comparison.
  ForEachSoundAsset([&](SoundAsset&) { ++assets; });
  EXPECT_EQ(manager->StartMicrophone(0, false, 1, 8000), 0);
  int32_t after = 0;
  ForEachSoundAsset([&](SoundAsset&) { ++after; });
  EXPECT_EQ(after, assets);
  EXPECT_EQ(engine.Count("SoundRelease"), 1u) << "the entry is released";
  EXPECT_GE(reports.Count(), 1u);
}

TEST_F(AudioServicesTest, ConfigurationClampsAndRestarts) {
  // Without an engine a configuration is refused and the one read back is all zeros.
  EXPECT_FALSE(manager->SetConfiguration({}));
  const AudioConfiguration none = manager->GetConfiguration();
  EXPECT_EQ(none.speakerMode, 0);
  EXPECT_EQ(none.mixBufferLength, 0);
  EXPECT_EQ(none.sampleRate, 0);
  EXPECT_EQ(none.realVoiceCount, 0);
  EXPECT_EQ(none.virtualVoiceCount, 0);
  Start();
  AudioConfiguration configuration = manager->GetConfiguration();
  // 1000 real voices are cut to 255, and the cut value is what is stored, applied and read back.
  configuration.realVoiceCount = 1000;
  engine.ClearLog();
  EXPECT_TRUE(manager->SetConfiguration(configuration));
  EXPECT_EQ(manager->realVoiceCount, 255);
  EXPECT_EQ(manager->appliedRealVoiceCount, 255);
  EXPECT_GE(engine.Count("EngineClose") + engine.Count("EngineInit"), 1u) << "the engine restarted";
  EXPECT_EQ(manager->GetConfiguration().realVoiceCount, 255);
  // The very configuration accepted above now fails, since the restarted engine's update answers
  // that it is not initialised.
  engine.Script("EngineUpdate", kAudioNotInitialised, 100);
  EXPECT_FALSE(manager->SetConfiguration(configuration));
}

// The reference value is 1 - (1 - a)^(1/b); a = 0.5 and b = 2 give about 0.293. A b of zero or
// below has no usable exponent and yields 1.
TEST(SmoothingCoefficient, MatchesThePowerFunction) {
  EXPECT_EQ(ComputeSmoothingCoefficient(0.5f, 0.0f), 1.0f);
  EXPECT_EQ(ComputeSmoothingCoefficient(0.5f, -3.0f), 1.0f);
  double worst = 0.0;
  for (float a = 0.001f; a < 1.0f; a += 0.0137f) {
    for (float b = 0.25f; b < 20000.0f; b *= 1.37f) {
      const double exact = 1.0 - std::pow(1.0 - static_cast<double>(a), 1.0 / static_cast<double>(b));
      // The error is relative because results become tiny: a = 0.001 with b near 20000 is about
      // 5e-8, where an absolute limit would pass almost anything. With a above zero the divisor is
      // not zero.
      const double error = std::fabs(ComputeSmoothingCoefficient(a, b) - exact) / exact;
      if (error > worst) worst = error;
    }
  }
  EXPECT_LE(worst, 1e-3);
  // The batch form gives the same values in its eight-, four- and one-pair steps.
  const float a[15] = {0.001f, 0.3f, 0.5f, 0.9f, 0.99f, 1.0f, 0.2f, 0.75f, 0.6f, 0.01f, 0.4f, 0.95f, 0.05f, 0.8f, 0.7f};
  // The zero at index 2 and the -1 at index 6 lie within the first eight pairs, so the widest step
  // must give 1 for them as well.
  const float b[15] = {1.0f, 10.0f, 0.0f, 4096.0f, 3.5f, 2.0f, -1.0f, 0.5f, 16384.0f, 7.0f, 1.5f, 100.0f, 0.3f, 2.5f, 9.0f};
  float batch[15];
  // 15 pairs split into one step of eight, one of four and three single ones, so one call runs the
  // three step widths.
  ComputeSmoothingCoefficients(a, b, batch, 15);
  // Exact equality is intended: a sound must not change with the position of its pair in a batch.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(batch[i], ComputeSmoothingCoefficient(a[i], b[i])) << i;
}

}  // namespace

namespace {

// These stubs answer success and write no outputs; the cases check which pointers reach the
// engine, not stream data.
int32_t OpenStream(const void*, bool, uint64_t*, void**, void**) { return kAudioOk; }
int32_t CloseStream(void*, void*) { return kAudioOk; }
int32_t ReadStream(void*, void*, uint32_t, uint32_t*, void*) { return kAudioOk; }
int32_t SeekStream(void*, uint32_t, void*) { return kAudioOk; }

bool DescribeVideo(SoundAsset*, int32_t* frequency, int32_t* channels) {
  *frequency = 44100;
  *channels = 2;
  return true;
}
int32_t ReadVideo(SoundResource*, void*, uint32_t, void*) { return 0; }

TEST_F(AudioServicesTest, AVideoFedSoundIsAnUnboundedUserStreamReadFromItsAsset) {
  Start();
  ReportCapture reports;
  SoundAsset* const asset = reinterpret_cast<SoundAsset*>(&reports);  // only passed on
  // Without hooks the call is refused with a result code before the engine is asked to create
  // anything.
  SetVideoFedSoundHooks(nullptr);
  EXPECT_EQ(manager->CreateVideoFedSound(asset), nullptr);
  EXPECT_EQ(manager->lastResult, kAudioNotSupported);
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), 0u);

  VideoFedSoundHooks hooks;
  hooks.describe = &DescribeVideo;
  hooks.read = &ReadVideo;
  SetVideoFedSoundHooks(&hooks);
  SoundResourceEntry* entry = manager->CreateVideoFedSound(asset);
  // Runs ahead of the ASSERT, which leaves the test at once when it fails and would skip this
  // call.
  InstallSoundFeedCallbacks();
  ASSERT_NE(entry, nullptr);
  // The log writes the mode in decimal, so 0x20004D1 is looked for as 33555665.
  EXPECT_NE(engine.CallsOf("EngineCreateSoundResource").back().find(std::to_string(0x20004D1u)), std::string::npos)
      << engine.CallsOf("EngineCreateSoundResource").back();
  EXPECT_EQ(engine.lastCreateInfo.length, 0xFFFFFFFFu);
  EXPECT_EQ(engine.lastCreateInfo.decodeBufferSize, 4096u);
  EXPECT_EQ(engine.lastCreateInfo.format, 2);
  EXPECT_EQ(engine.lastCreateInfo.rate, 44100);
  EXPECT_EQ(engine.lastCreateInfo.channels, 2);
  EXPECT_EQ(engine.lastCreateInfo.readCallback, &ReadVideo);
  // The asset travels as the read callback's user data, which ties the engine's reads to the sound
  // they belong to.
  EXPECT_EQ(engine.lastCreateInfo.readCallbackData, asset);
  // No real asset stands behind this entry, so the test takes it down itself.
  entry->Destroy();
  entry->loadState = kEntryFailed;
  entry->UnloadNow();
}

TEST_F(AudioServicesTest, StreamedSoundsNeedAProviderAndTakeTheirModeFromHowTheyAreKept) {
  const struct {
    // The expected modes are sums. Streaming gives 0xD1 and wins over compressed (0x251); neither
    // gives 0x151. Hint 13 adds 0x8000, hint 5 adds 0x2000000 and hint 16 adds 0x2001000.
    int32_t typeHint;
    bool asStream, compressed;
    uint32_t mode;
  } cases[] = {{13, true, true, 0x80D1}, {13, false, true, 0x8251}, {13, false, false, 0x8151},
               {5, false, false, 0x2000151}, {16, true, false, 0x20010D1}, {16, false, true, 0x2001251}};
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeStreamedSoundMode(c.typeHint, c.asStream, c.compressed), c.mode) << c.typeHint;
  }
  Start();
  ReportCapture reports;
  SetStreamProviderFileCallbacks(nullptr);
  EXPECT_EQ(manager->CreateStreamedSound("radio", 13, 2, 22050, 1, true, false, nullptr), nullptr);
  EXPECT_EQ(manager->lastResult, kAudioNotSupported);
  EXPECT_NE(reports.Last().find("no stream provider"), std::string::npos) << reports.Last();
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), 0u) << "never opened as a path";

  AudioFileCallbacks callbacks;
  callbacks.open = &OpenStream;
  callbacks.close = &CloseStream;
  callbacks.read = &ReadStream;
  callbacks.seek = &SeekStream;
  SetStreamProviderFileCallbacks(&callbacks);
  // A named static array gives the text one address, so the last check can show that the provider
  // receives the caller's own pointer.
  static const char kName[] = "radio";
  SoundResourceEntry* entry = manager->CreateStreamedSound(kName, 16, 2, 22050, 1, false, false, nullptr);
  InstallSoundFeedCallbacks();
  ASSERT_NE(entry, nullptr);
  // Hint 16 without streaming or compression: 0x2001000 + 0x151 = 0x2001151, logged as 33558865.
  EXPECT_NE(engine.CallsOf("EngineCreateSoundResource").back().find(std::to_string(0x2001151u)), std::string::npos)
      << engine.CallsOf("EngineCreateSoundResource").back();
  EXPECT_EQ(engine.lastCreateInfo.fileBufferSize, kStreamedSoundFileBufferSize);
  EXPECT_EQ(engine.lastCreateInfo.suggestedSoundType, 16u);
  EXPECT_EQ(engine.lastCreateInfo.rate, 22050);
  EXPECT_EQ(engine.lastCreateInfo.channels, 1);
  EXPECT_EQ(engine.lastCreateInfo.format, 2);
  EXPECT_EQ(engine.lastCreateInfo.fileCallbacks.read, &ReadStream);
  EXPECT_EQ(engine.lastCreateInfo.fileUserData, kName) << "the provider is told which stream";
  entry->Destroy();
  entry->loadState = kEntryFailed;
  entry->UnloadNow();
}

TEST_F(AudioServicesTest, TheSpatializerIsTheDefinitionNamedExactlyByTheSetting) {
  // No plug-in types yet: nothing is found whatever the setting.
  SetEffectDefinitionNameQuery(nullptr);
  manager->spatializerPluginName.Assign("Spatial");
  EXPECT_EQ(manager->FindSpatializerDefinition(), nullptr);
  EXPECT_GE(manager->GetEffectDefinitions().capacity, kEffectDefinitionsFirstCapacity);
  EffectPluginHandle* exact = nullptr;
  // A prefix, a longer name and a different case must all be passed over. The exact name comes
  // last, so the variable holds its handle when the loop ends.
  for (const char* name : {"Spat", "Spatializer", "spatial", "Spatial"}) {
    EffectPluginDefinition definition{};
    definition.structSize = sizeof definition;
    definition.parameterStructSize = sizeof(EffectPluginParameterDefinition);
    std::strncpy(definition.name, name, sizeof definition.name - 1);
    EffectPluginHandle* handle = EffectPluginHandle::Construct(definition);
    ASSERT_NE(handle, nullptr);
    manager->GetEffectDefinitions().PushBack(handle);
    exact = handle;
  }
  EXPECT_EQ(manager->FindSpatializerDefinition(), nullptr) << "definitions without names";
  SetEffectDefinitionNameQuery([](const EffectPluginHandle* definition) { return definition->Name(); });
  EXPECT_EQ(manager->FindSpatializerDefinition(), exact);
  manager->spatializerPluginName.Reset();
  EXPECT_EQ(manager->FindSpatializerDefinition(), nullptr) << "an empty setting finds none";
  SetEffectDefinitionNameQuery(nullptr);
}

// The records are static members, shared by the whole process, so the test clears them before it
// counts.
struct RecordingFilterBuffers final : ScriptFilterBuffers {
  bool Build(uint32_t length, int32_t channels) override {
    builds.push_back({length, channels});
    return true;
  }
  void Destroy() override { ++destroyed; }
  static inline std::vector<std::pair<uint32_t, int32_t>> builds;
  static inline int destroyed = 0;
};
RecordingFilterBuffers gFilterBuffers;
int gMade = 0;
// Returns an object with static storage, so its user must give it up through Destroy and must not
// delete it.
ScriptFilterBuffers* MakeFilterBuffers() {
  ++gMade;
  return &gFilterBuffers;
}

TEST_F(AudioServicesTest, ScriptFilterBuffersFollowTheScriptManagerEventAndTheMix) {
  RecordingFilterBuffers::builds.clear();
  RecordingFilterBuffers::destroyed = 0;
  gMade = 0;
  Start();
  GetEngineEventList(kEventListScriptManager).InvokeAll();
  EXPECT_EQ(manager->GetScriptFilterBuffers(), nullptr) << "none without the script filters' maker";
  SetScriptFilterBuffersMaker(&MakeFilterBuffers);
  // Set before the events, because the block length is read when the buffers are built.
  engine.blockLength = 512;
  GetEngineEventList(kEventListScriptManager).InvokeAll();
  GetEngineEventList(kEventListScriptManager).InvokeAll();
  SetScriptFilterBuffersMaker(nullptr);
  EXPECT_EQ(gMade, 1) << "made on first use only";
  ASSERT_EQ(RecordingFilterBuffers::builds.size(), 2u) << "rebuilt each time";
  EXPECT_EQ(RecordingFilterBuffers::builds[1], (std::pair<uint32_t, int32_t>{512, 8}));
  // Shutdown destroys the buffers once and drops the pointer, so the getter returns null
  // afterwards.
  manager->ShutdownAudio();
  EXPECT_EQ(RecordingFilterBuffers::destroyed, 1);
  EXPECT_EQ(manager->GetScriptFilterBuffers(), nullptr);
}

}  // namespace
