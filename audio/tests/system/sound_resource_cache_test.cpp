/*
 * Opens sounds through the resource cache over a fake engine and follows each entry from opening
 * to release. A test presets the next fake sound or scripts an engine result, then opens a file;
 * later changes in the fake reach the entry when cache->Update() or PollOpenState() runs. Sample
 * transfers are checked against the fake's raw bytes. The last two tests call the PCM conversion
 * functions directly and need neither engine nor cache.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "audio/system/pcm_conversion.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/system/voice_proxy.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "foundation/tests/report_capture.h"

namespace {

// Starts the audio manager for each test and borrows its cache; the fixture never frees the
// pointer.
class SoundResourceCacheTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    Start();
    cache = manager->GetResourceCache();
  }
  // A ready, unshared entry over a fresh fake sound of the given format.
  SoundHandle OpenPlain(int32_t format, int32_t channels, int32_t bits, uint32_t frames) {
    // The presets apply to the next sound the engine creates, so they must come before OpenFile.
    // Share flags of 0 give every call an entry of its own.
    engine.NextSound().format = format;
    engine.NextSound().channels = channels;
    engine.NextSound().bits = bits;
    engine.NextSound().lengthFrames = frames;
    StreamedDataLocation64 range;
    range.path.Assign("sounds/plain.wav");
    range.size = 100;
    return cache->OpenFile(range, 0, 0x212, 0, nullptr, false);
  }
  // A whole file (no offset or size) opened with the mode bits and share flags.
  SoundHandle OpenPath(const char* path, uint32_t mode, uint32_t shareFlags) {
    StreamedDataLocation64 range;
    range.path.Assign(path);
    return cache->OpenFile(range, 0, mode, shareFlags, nullptr, false);
  }
  // Looks the fake up by playable, which is set only once an entry is ready. Tests with a sound
  // still opening go through entry->sound instead.
  RecordingAudioEngine::FakeSound& FakeOf(const SoundHandle& handle) {
    return *engine.SoundOf(handle.GetEntry()->playable);
  }
  SoundResourceCache* cache = nullptr;
};

TEST_F(SoundResourceCacheTest, WritingPastTheLengthWritesTheLengthAndWarns) {
  SoundHandle handle = OpenPlain(kPcmFormat16, 2, 16, 10);
  ASSERT_FALSE(handle.IsEmpty());
  std::vector<float> samples(2 * 12, 0.5f);
  ReportCapture reports;
  // Twelve frames into a sound of ten: the write is clipped yet still answers true, and the
  // warning names the 2 frames left out.
  EXPECT_TRUE(handle.GetEntry()->WriteSamples(samples.data(), 12, 0));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].flags & kReportWarning, 0u);
  EXPECT_NE(reports.Last().find("2 frames"), std::string::npos) << reports.Last();
  const auto& data = FakeOf(handle).data;
  // 10 frames x 2 channels x 2 bytes is 40 bytes, and 0.5 x 32768 is 16384.
  ASSERT_EQ(data.size(), 40u);
  for (size_t i = 0; i < 20; ++i) {
    int16_t value;
    std::memcpy(&value, data.data() + 2 * i, 2);
    EXPECT_EQ(value, 16384) << i;
  }
}

TEST_F(SoundResourceCacheTest, ReadingSixteenBitStereoFillsExactlyFramesTimesTwoFloats) {
  SoundHandle handle = OpenPlain(kPcmFormat16, 2, 16, 100);
  auto& fake = FakeOf(handle);
  // Each sample its own value; a split region pair, so both regions are read.
  for (size_t i = 0; i < 200; ++i) {
    const int16_t value = static_cast<int16_t>(i * 100 - 10000);
    std::memcpy(fake.data.data() + 2 * i, &value, 2);
  }
  fake.splitAt = 24;
  // 80 floats for the 40 stereo frames, plus five guards holding 7.0 that must stay untouched.
  std::vector<float> out(2 * 40 + 5, 7.0f);
  ASSERT_TRUE(handle.GetEntry()->ReadSamples(out.data(), 40, 10));
  for (size_t i = 0; i < 80; ++i) {
    // Reading starts at frame 10, which is sample 20 in stereo. So out[0] is (20 x 100 - 10000) /
    // 32768, or -8000 / 32768.
    const float expected = static_cast<float>(static_cast<int16_t>((i + 20) * 100 - 10000)) / 32768.0f;
    EXPECT_EQ(out[i], expected) << i;
  }
  for (size_t i = 80; i < out.size(); ++i) EXPECT_EQ(out[i], 7.0f) << "nothing past frames x 2: " << i;
}

TEST_F(SoundResourceCacheTest, RefusedTransfersAnswerFalse) {
  ReportCapture reports;
  std::vector<float> samples(64, 0.0f);
  SoundHandle pcm24 = OpenPlain(kPcmFormat24, 1, 24, 16);
  EXPECT_FALSE(pcm24.GetEntry()->WriteSamples(samples.data(), 4, 0)) << "a 24-bit write is refused";
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(pcm24.GetEntry()->ReadSamples(samples.data(), 4, 0)) << "24-bit data reads";
  SoundHandle pcm16 = OpenPlain(kPcmFormat16, 2, 16, 16);
  EXPECT_FALSE(pcm16.GetEntry()->WriteSamples(samples.data(), 4, -1));
  EXPECT_FALSE(pcm16.GetEntry()->ReadSamples(samples.data(), 4, -1));
  FakeOf(pcm16).extraBytes = 8;
  EXPECT_FALSE(pcm16.GetEntry()->ReadSamples(samples.data(), 4, 0)) << "oversized regions read nothing";
  // Four transfers have been refused by now: the 24-bit write, the two at frame -1 and the
  // oversized read.
  EXPECT_GE(reports.Count(), 4u);
}

TEST_F(SoundResourceCacheTest, EqualRangesShareOneEntryOnlyWhenShareable) {
  StreamedDataLocation64 range;
  range.path.Assign("sounds/shared.wav");
  // Close to the top of the 32-bit range but still inside it: the 64 bytes end at 0xFFFFFF40, so
  // the open is accepted.
  range.offset = 0xFFFFFF00ull;
  range.size = 64;
  SoundHandle first = cache->OpenFile(range, 0, 0x212, kSoundShareable, nullptr, false);
  SoundHandle second = cache->OpenFile(range, 0, 0x212, kSoundShareable, nullptr, false);
  ASSERT_FALSE(first.IsEmpty());
  EXPECT_EQ(first.GetEntry(), second.GetEntry());
  // Same path and range, but a different mode asks for a different engine sound, so the entry
  // cannot be shared.
  SoundHandle otherMode = cache->OpenFile(range, 0, 0x232, kSoundShareable, nullptr, false);
  EXPECT_NE(otherMode.GetEntry(), first.GetEntry());
  range.path.Assign("sounds/own.wav");
  SoundHandle third = cache->OpenFile(range, 0, 0x212, 0, nullptr, false);
  SoundHandle fourth = cache->OpenFile(range, 0, 0x212, 0, nullptr, false);
  EXPECT_NE(third.GetEntry(), fourth.GetEntry());
}

TEST_F(SoundResourceCacheTest, AnEntryMovesThroughItsLoadStates) {
  // In the fake, openState 1 means still opening, 0 finished and 2 failed. It must be preset
  // before the open, or the entry would not start out loading.
  engine.NextSound().openState = 1;
  SoundHandle handle = OpenPath("sounds/async.wav", 0x10212, kSoundShareable);
  SoundResourceEntry* entry = handle.GetEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetLoadState(), kEntryOpeningAsync);
  VoiceProxy* waiting = handle.CreateVoice(0, 0);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->GetVoice(), 0u) << "it waits for the sound";
  cache->Update();
  EXPECT_EQ(entry->GetLoadState(), kEntryOpeningAsync);
  // Changing the fake alone does not move the entry; the next Update notices it, makes the entry
  // ready and starts the waiting voice. The sound then moves from entry->sound to entry->playable,
  // so later lookups use playable.
  engine.SoundOf(entry->sound)->openState = 0;
  cache->Update();
  EXPECT_EQ(entry->GetLoadState(), kEntryReady);
  EXPECT_NE(entry->playable, nullptr);
  EXPECT_EQ(entry->sound, nullptr) << "without sub-sounds the sound itself is played";
  EXPECT_NE(waiting->GetVoice(), 0u) << "the waiting voice started";
  EXPECT_EQ(engine.SoundOf(entry->playable)->userData, &entry->userDataTag);
  // The voice ends and the last outside reference goes: the entry is released on the next update.
  engine.EndVoice(waiting->GetVoice());
  handle.Reset();
  // Dropping the last handle only queues the entry, so the raw pointer can still be read here. The
  // next Update releases it, and entry must not be used after that.
  EXPECT_TRUE(entry->queuedForRelease);
  const size_t released = engine.Count("SoundRelease");
  cache->Update();
  EXPECT_EQ(engine.Count("SoundRelease"), released + 1);
}

TEST_F(SoundResourceCacheTest, AVoiceStoppedWhileLoadingNeverPlaysAndItsEntryIsReleased) {
  engine.NextSound().openState = 1;
  SoundHandle handle = OpenPath("sounds/stopped.wav", 0x10212, kSoundShareable);
  SoundResourceEntry* entry = handle.GetEntry();
  VoiceProxy* proxy = handle.CreateVoice(0, 0);
  ASSERT_NE(proxy, nullptr);
  // The handle is still held here, unlike in the test before. The entry is released all the same
  // and the handle turns empty, so entry is not touched after Update.
  proxy->Stop();
  engine.SoundOf(entry->sound)->openState = 0;
  cache->Update();
  EXPECT_EQ(engine.Count("EnginePlaySoundResource"), 0u);
  EXPECT_EQ(engine.Count("SoundRelease"), 1u) << "released in the same update";
  EXPECT_TRUE(handle.IsEmpty());
}

TEST_F(SoundResourceCacheTest, AFailedOpenIsReleasedAndMakesNoVoices) {
  engine.NextSound().openState = 1;
  SoundHandle handle = OpenPath("sounds/broken.wav", 0x10212, kSoundShareable);
  SoundResourceEntry* entry = handle.GetEntry();
  engine.SoundOf(entry->sound)->openState = 2;
  // Polled directly rather than through Update, which would destroy the failed entry before its
  // state could be checked.
  entry->PollOpenState();
  EXPECT_EQ(entry->GetLoadState(), kEntryFailed);
  EXPECT_EQ(handle.CreateVoice(0, 0), nullptr);
  cache->Update();
  EXPECT_EQ(engine.Count("SoundRelease"), 1u);
  EXPECT_TRUE(handle.IsEmpty()) << "the destroyed entry leaves its handles empty";
}

TEST_F(SoundResourceCacheTest, PerVoiceInstancesOpenAnotherSound) {
  SoundHandle handle = OpenPath("sounds/stream.ogg", 0x92, kSoundShareable | kSoundInstancePerVoice);
  SoundResourceEntry* first = handle.GetEntry();
  ASSERT_NE(handle.CreateVoice(0, 0), nullptr);
  ASSERT_NE(handle.CreateVoice(0, 0), nullptr);
  // Creating a voice can switch the handle to another entry, so a pointer taken earlier may no
  // longer be the one it names. The ring on the first entry links the instances.
  EXPECT_NE(handle.GetEntry(), first) << "the handle now names the new instance";
  EXPECT_TRUE(first->instanceRing.Contains(handle.GetEntry()));
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), 2u);
}

TEST_F(SoundResourceCacheTest, DataPastFourGibibytesIsRefusedNeverReadFromACutOffset) {
  StreamedDataLocation64 range;
  range.path.Assign("sounds/pack.bin");
  range.offset = 0x100000010ull;
  range.size = 64;
  ReportCapture reports;
  SoundHandle handle = cache->OpenFile(range, 0, 0x212, kSoundShareable, nullptr, false);
  EXPECT_TRUE(handle.IsEmpty());
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), 0u);
  ASSERT_EQ(reports.Count(), 1u);
  // 4294967312 is the full offset, 4294967296 + 16. A report built from the cut offset would say
  // 16.
  EXPECT_NE(reports.Last().find("4294967312"), std::string::npos) << reports.Last();
}

TEST_F(SoundResourceCacheTest, EngineRefusalsOfAVoiceOnAReadySound) {
  const struct {
    int32_t result;
    bool proxyMade;
    uint32_t reportFlags;
  } cases[] = {{kAudioNoFreeSlot, false, kReportWarning},
               {kAudioNotReady, true, kReportWarning},
               {kAudioNotInitialised, false, kReportError}};
  for (const auto& c : cases) {
    SoundHandle handle = OpenPlain(kPcmFormat16, 2, 16, 10);
    // A scripted result answers one call, then the engine accepts again. Of the three refusals
    // only kAudioNotReady keeps the voice, as a proxy that waits on the entry.
    engine.Script("EnginePlaySoundResource", c.result);
    ReportCapture reports;
    VoiceProxy* proxy = handle.CreateVoice(0, 0);
    EXPECT_EQ(proxy != nullptr, c.proxyMade) << c.result;
    ASSERT_EQ(reports.Count(), 1u) << c.result;
    EXPECT_NE(reports.reports[0].flags & c.reportFlags, 0u) << c.result;
    if (proxy != nullptr) {
      // The voice waits and starts once the engine takes it.
      EXPECT_TRUE(handle.GetEntry()->waitingVoices.Contains(proxy));
      // Refuses the retry made by the first Update; the second Update finds nothing scripted, so
      // the voice starts and leaves the waiting list.
      engine.Script("EnginePlaySoundResource", kAudioNotReady);
      manager->GetResourceCache()->Update();
      EXPECT_EQ(proxy->GetVoice(), 0u) << "refused again";
      manager->GetResourceCache()->Update();
      EXPECT_NE(proxy->GetVoice(), 0u);
      EXPECT_FALSE(handle.GetEntry()->waitingVoices.Contains(proxy));
    }
  }
}

TEST_F(SoundResourceCacheTest, AnUnsupportedFormatIsRetriedOnceWithoutTheSuggestedType) {
  engine.Script("EngineCreateSoundResource", kAudioUnsupported);
  StreamedDataLocation64 range;
  range.path.Assign("sounds/odd.wav");
  SoundHandle handle = cache->OpenFile(range, 0, 0x212, 0, nullptr, false);
  EXPECT_FALSE(handle.IsEmpty());
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), 2u);
  // Two scripted refusals use up both the first try and the retry. The open then fails with an
  // empty handle and a single report for the pair.
  engine.Script("EngineCreateSoundResource", kAudioUnsupported, 2);
  ReportCapture reports;
  SoundHandle refused = cache->OpenFile(range, 0, 0x232, 0, nullptr, false);
  EXPECT_TRUE(refused.IsEmpty());
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("sounds/odd.wav"), std::string::npos) << reports.Last();
}

TEST(PcmConversionTest, SixteenBitWritesSaturateAndTruncateInEveryLane) {
  // 19 samples: two groups of eight and a tail of three, each lane meeting every kind of value.
  const float kinds[] = {1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN(), 0.99997f, -1.0f, 0.5000153f,
                         -0.5000153f, 1e30f, -1e30f, 0.0f};
  std::vector<float> samples(19);
  // Stepping by 7 through ten kinds visits each once in every ten samples: 0, 7, 4, 1, 8, 5, 2, 9,
  // 6, 3.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = kinds[(i * 7) % 10];
  std::vector<int16_t> out(samples.size(), 0);
  ASSERT_TRUE(ConvertFloatToPcm(kPcmFormat16, samples.data(), samples.size(), out.data()));
  for (size_t i = 0; i < samples.size(); ++i) {
    const double scaled = static_cast<double>(samples[i]) * 32768.0;
    int32_t expected = -32768;
    // NaN is the one value unequal to itself, so it keeps -32768. Clamping comes before the cast,
    // since casting 1e30 x 32768 to an integer is undefined. 0.5000153 scales to about 16384.5 and
    // must give 16384, not 16385; its negative gives -16384.
    if (scaled == scaled) expected = scaled > 32767.0 ? 32767 : (scaled < -32768.0 ? -32768 : static_cast<int32_t>(scaled));
    EXPECT_EQ(out[i], expected) << i << " " << samples[i];
  }
}

TEST(PcmConversionTest, RoundTripsEveryWritableFormatAndRejectsUnknownOnes) {
  // Multiples of a quarter are exact even in eight bits, so the results can be compared with ==.
  // 1.0 is left out because a 16-bit write saturates it to 32767, which reads back as less than 1.
  const float samples[] = {0.0f, 0.5f, -0.5f, -1.0f, 0.25f};
  for (int32_t format : {kPcmFormat8, kPcmFormat16, kPcmFormat32, kPcmFormatFloat}) {
    uint8_t pcm[5 * 4] = {};
    float back[5] = {};
    ASSERT_TRUE(ConvertFloatToPcm(format, samples, 5, pcm)) << format;
    ASSERT_TRUE(ConvertPcmToFloat(format, pcm, 5, back)) << format;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], samples[i]) << format << " " << i;
  }
  // Two little-endian samples, the lowest and the highest: 0x800000 is -8388608 and 0x7FFFFF is
  // 8388607, both divided by 8388608.
  const uint8_t pcm24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
  float out[2];
  ASSERT_TRUE(ConvertPcmToFloat(kPcmFormat24, pcm24, 2, out));
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);
  ReportCapture reports;
  // 24-bit data was just read, but writing it is refused.
  EXPECT_FALSE(ConvertFloatToPcm(kPcmFormat24, samples, 1, out));
  EXPECT_FALSE(ConvertPcmToFloat(9, pcm24, 1, out));
  EXPECT_EQ(reports.Count(), 2u);
}

}  // namespace
