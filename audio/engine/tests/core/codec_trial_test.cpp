/*
 * Runs the trial that finds the codec for a sound, using fake codecs that note when they are asked
 * and answer as the test tells them. The trial tests cover the order of codecs, which results end
 * the search, how the mode and the suggested type narrow it, and what happens to tags and memory
 * on failure. The position tests then use the winning instance to check seeks and positions. All
 * fakes share one static record, which SetUp renews, and the registry refers to descriptors the
 * fixture owns.
 */
#include "audio/engine/core/codec_trial.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

// Fake codecs: each records its id when asked to open and answers what the test set for it; a
// taking codec publishes one wave format of the test's channel count.
struct Fakes {
  static Fakes& Get() {
    static Fakes fakes;
    return fakes;
  }
  std::vector<int> order;
  // Indexed by the fake's id, so ids must stay below 8.
  int32_t answers[8] = {};
  const char* tags[8] = {};
  WaveFormatRecord format{};
  std::vector<uint32_t> seeks;
  std::vector<uint32_t> seekUnits;

  // One function is generated for each id, since the callback has no other way to know which fake
  // it stands for. The tag is added before the answer is given, so a fake that refuses the file
  // can still leave a tag behind.
  template <int Id>
  static int32_t Open(CodecState* state, uint32_t, void*) {
    Fakes& fakes = Get();
    fakes.order.push_back(Id);
    if (fakes.tags[Id] != nullptr) state->addTag(state, 2, fakes.tags[Id], "v", 1, 3, 0);
    // Only a taking codec publishes a format. It is the shared one, so a test can change its
    // channels or rate before the trial.
    if (fakes.answers[Id] == kAudioOk) state->waveFormats = &fakes.format;
    return fakes.answers[Id];
  }
  static int32_t SetPosition(CodecState*, int32_t, uint32_t position, uint32_t unit) {
    Get().seeks.push_back(position);
    Get().seekUnits.push_back(unit);
    return kAudioOk;
  }
};

// Everything not set here is null or zero; in particular there is no position or length callback,
// which the byte position tests rely on.
template <int Id>
CodecDescriptor Fake(uint32_t soundType) {
  CodecDescriptor d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.name = "fake";
  d.version = 0x00010100;
  d.open = Fakes::Open<Id>;
  d.soundType = soundType;
  d.positionUnits = kAudioUnitSamples;
  d.setPosition = Fakes::SetPosition;
  return d;
}

class CodecTrialTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    Fakes& fakes = Fakes::Get();
    fakes = Fakes();
    // Every fake refuses unless a test says otherwise, so a trial runs through all candidates by
    // default.
    for (int32_t& answer : fakes.answers) answer = kAudioUnsupported;
    fakes.format.format = 2;
    fakes.format.channels = 2;
    fakes.format.rate = 44100;
    fakes.format.lengthSamples = 1000;
  }
  void TearDown() override {
    for (CodecDescriptor* d : descriptors_) delete d;
    registry_.Release();
    AudioMemoryTest::TearDown();
  }
  // The descriptor is copied to the heap so its address stays the same when the vector grows;
  // TearDown deletes the copies.
  void Register(CodecDescriptor d, uint32_t priority) {
    descriptors_.push_back(new CodecDescriptor(d));
    ASSERT_EQ(registry_.RegisterCodec(descriptors_.back(), nullptr, priority), kAudioOk);
  }
  // The trial takes the mode by address, so it gets a local copy and the caller's value stays as
  // it was. No file is passed, and by default no engine either.
  int32_t Trial(uint32_t mode, const SoundCreateInfo* info, CodecInstance** out, AudioEngine* engine = nullptr) {
    uint32_t in = mode;
    return RunCodecTrial(engine, &registry_, nullptr, &in, info, out);
  }

  PluginRegistry registry_;
  std::vector<CodecDescriptor*> descriptors_;
};

TEST_F(CodecTrialTest, CodecsAreAskedInPriorityThenRegistrationOrderAndTheResultDecidesWhetherTheTrialGoesOn) {
  // Lower numbers go first: fake 2 with 100, then 1 and 3, which share 300 and keep their order of
  // registration.
  Register(Fake<1>(50), 300);
  Register(Fake<2>(51), 100);
  Register(Fake<3>(52), 300);
  // The sentinel priority never takes part.
  Register(Fake<4>(53), kCodecNeverTried);
  Fakes& fakes = Fakes::Get();
  struct Case {
    int32_t second;
    int32_t expected;
    std::vector<int> order;
  } cases[] = {
      {kAudioEndOfData, kAudioUnsupported, {2, 1, 3}},  // 22 goes on
      {kAudioUnsupported, kAudioUnsupported, {2, 1, 3}},
      {kAudioReadFailed, kAudioReadFailed, {2, 1}},     // 19 stops with 19
      {kAudioOutOfMemory, kAudioOutOfMemory, {2, 1}},   // 43 ends with 43
      {kAudioOk, kAudioOk, {2, 1}},
  };
  for (const Case& c : cases) {
    fakes.order.clear();
    // Only fake 1, the second one asked, changes its answer. Whether fake 3 appears in the order
    // therefore shows whether that answer let the trial go on.
    fakes.answers[1] = c.second;
    CodecInstance* codec = nullptr;
    EXPECT_EQ(Trial(0, nullptr, &codec), c.expected) << c.second;
    EXPECT_EQ(fakes.order, c.order) << c.second;
    // An instance is handed out only on success; after any other result the pointer must still be
    // null.
    EXPECT_EQ(codec != nullptr, c.expected == kAudioOk);
    if (codec != nullptr) CodecInstance::Release(codec);
  }
}

TEST_F(CodecTrialTest, ModeBitsAndTheSuggestionNarrowTheCodecsTried) {
  Register(Fake<1>(kCodecKindRaw), 10);
  Register(Fake<2>(kCodecKindUser), 20);
  Register(Fake<3>(kCodecKindTagReader), 30);
  Register(Fake<4>(kCodecKindMpeg), 40);
  Register(Fake<5>(20), 50);
  Fakes& fakes = Fakes::Get();
  SoundCreateInfo info;
  SoundCreateInfo shortInfo;
  shortInfo.suggestedSoundType = 20;
  // The record's size ends right before the suggestion, so the 20 stored there must be ignored as
  // if the field did not exist.
  shortInfo.size = static_cast<int32_t>(offsetof(SoundCreateInfo, suggestedSoundType));
  struct Case {
    uint32_t mode;
    uint32_t suggestion;
    const SoundCreateInfo* info;
    std::vector<int> order;
  } cases[] = {
      {0, 0, nullptr, {3, 4, 5}},
      {kSoundOpenRaw, 0, nullptr, {1}},
      {kSoundOpenUser, 0, nullptr, {2}},
      {kSoundOpenRaw | kSoundOpenUser, 0, nullptr, {1}},
      {0, 20, &info, {5}},
      {0, kCodecKindMpeg, &info, {3, 4}},
      // Ignored with user data, and when the record ends before the suggestion.
      {kSoundOpenUser, 20, &info, {2}},
      {0, 0, &shortInfo, {3, 4, 5}},
  };
  for (const Case& c : cases) {
    fakes.order.clear();
    // The rows point at this one record, so its suggestion is set before each trial.
    info.suggestedSoundType = c.suggestion;
    CodecInstance* codec = nullptr;
    EXPECT_EQ(Trial(c.mode, c.info, &codec), kAudioUnsupported);
    EXPECT_EQ(fakes.order, c.order) << "mode " << c.mode << " suggestion " << c.suggestion;
  }
}

// Fake 1 adds its tag and then refuses the file; fake 2 adds another and takes it. The winner must
// hold both, so tags have to be carried over from an instance that is already given up.
TEST_F(CodecTrialTest, TagsAFailingPreReaderCollectedReachTheWinner) {
  Register(Fake<1>(kCodecKindTagReader), 100);
  Register(Fake<2>(kCodecKindMpeg), 200);
  Fakes& fakes = Fakes::Get();
  fakes.tags[1] = "TITLE";
  fakes.tags[2] = "ALBUM";
  fakes.answers[2] = kAudioOk;
  CodecInstance* codec = nullptr;
  ASSERT_EQ(Trial(0, nullptr, &codec), kAudioOk);
  ASSERT_NE(codec->tags, nullptr);
  int32_t count = 0;
  codec->tags->Count(&count, nullptr);
  EXPECT_EQ(count, 2);
  TagRecord record{};
  EXPECT_EQ(codec->tags->Get("TITLE", 0, &record), kAudioOk);
  EXPECT_EQ(codec->tags->Get("ALBUM", 0, &record), kAudioOk);
  CodecInstance::Release(codec);
  // Nobody takes the file: the kept tags go too (the fixture checks every byte came back).
  fakes.answers[2] = kAudioUnsupported;
  EXPECT_EQ(Trial(0, nullptr, &codec), kAudioUnsupported);
}

TEST_F(CodecTrialTest, AWinnerWithMoreChannelsThanTheEngineMixesIsRefused) {
  Register(Fake<1>(20), 100);
  Fakes::Get().answers[1] = kAudioOk;
  AudioEngine* engine = nullptr;
  ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
  // One channel above the engine's own limit, read from the engine so the test follows it if it
  // changes.
  Fakes::Get().format.channels = engine->maxInputChannels + 1;
  CodecInstance* codec = nullptr;
  // The codec itself took the file, so the trial must undo that success and leave no instance
  // behind.
  EXPECT_EQ(Trial(0, nullptr, &codec, engine), kAudioTooManyChannels);
  EXPECT_EQ(codec, nullptr);
  EXPECT_EQ(engine->Release(), kAudioOk);
}

// The first instance needs 1 MiB while the heap refuses requests above 512 KiB. Fake 2 would fit,
// yet it is not asked, because running out of memory ends the trial instead of moving on to the
// next codec.
TEST_F(CodecTrialTest, AnInstanceThatCannotBeMadeEndsTheTrialWith43) {
  CodecDescriptor huge = Fake<1>(20);
  huge.instanceSize = 1u << 20;
  Register(huge, 100);
  Register(Fake<2>(20), 200);
  TestHeap::Get().Install();
  TestHeap::Get().failAbove = 1u << 19;
  // Measured after both codecs are registered, so only what the trial itself leaves behind would
  // show as a difference.
  const uint64_t before = GetAudioMemory().CurrentBytes();
  CodecInstance* codec = nullptr;
  EXPECT_EQ(Trial(0, nullptr, &codec), kAudioOutOfMemory);
  EXPECT_EQ(codec, nullptr);
  EXPECT_TRUE(Fakes::Get().order.empty()) << "no codec was asked";
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), before);
  // The heap object is shared by all tests; without this the limit would still hold in the next
  // one.
  TestHeap::Get().failAbove = UINT64_MAX;
}

// The engine's side of a codec's positions.
class CodecPositionTest : public CodecTrialTest {
 protected:
  // Registers the descriptor and returns the instance that wins the trial; the caller must release
  // it. The descriptor has to be built for id 1, the only fake told to accept.
  CodecInstance* Opened(CodecDescriptor d) {
    Register(d, 100);
    Fakes::Get().answers[1] = kAudioOk;
    CodecInstance* codec = nullptr;
    EXPECT_EQ(Trial(0, nullptr, &codec), kAudioOk);
    return codec;
  }
};

TEST_F(CodecPositionTest, SeeksReachTheCodecInTheUnitItTakes) {
  Fakes& fakes = Fakes::Get();
  fakes.format.format = 2;
  fakes.format.channels = 2;
  struct Case {
    uint32_t units;
    uint32_t position;
    uint32_t unit;
    uint32_t expected;
    uint32_t expectedUnit;
  } cases[] = {
      {kAudioUnitSamples, 500, kAudioUnitMilliseconds, 22050, kAudioUnitSamples},
      {kAudioUnitSamples, 4000, kAudioUnitSampleBytes, 1000, kAudioUnitSamples},
      {kAudioUnitSampleBytes, 1000, kAudioUnitSamples, 4000, kAudioUnitSampleBytes},
      {kAudioUnitSampleBytes, 1000, kAudioUnitMilliseconds, 176400, kAudioUnitSampleBytes},
      {kAudioUnitMilliseconds, 22050, kAudioUnitSamples, 500, kAudioUnitMilliseconds},
      {10, 77, kAudioUnitFileBytes, 77, kAudioUnitFileBytes},
  };
  for (const Case& c : cases) {
    CodecDescriptor d = Fake<1>(20);
    d.positionUnits = c.units;
    CodecInstance* codec = Opened(d);
    ASSERT_NE(codec, nullptr);
    fakes.seeks.clear();
    fakes.seekUnits.clear();
    EXPECT_EQ(codec->Seek(0, c.position, c.unit), kAudioOk);
    EXPECT_EQ(fakes.seeks, std::vector<uint32_t>{c.expected});
    EXPECT_EQ(fakes.seekUnits, std::vector<uint32_t>{c.expectedUnit});
    CodecInstance::Release(codec);
    // Empties the registry for the next round; otherwise the codec of this round, with the same
    // priority but registered earlier, would win again. The registry can be filled anew
    // afterwards.
    registry_.Release();
  }
  // A unit the codec cannot take after conversion: 25.
  CodecDescriptor d = Fake<1>(20);
  d.positionUnits = kAudioUnitSamples;
  CodecInstance* codec = Opened(d);
  fakes.seeks.clear();
  EXPECT_EQ(codec->Seek(0, 3, kAudioUnitFileBytes), kAudioUnsupported);
  // The refusal comes before the callback, so the codec's own position is not disturbed.
  EXPECT_TRUE(fakes.seeks.empty());
  CodecInstance::Release(codec);
}

TEST_F(CodecPositionTest, SubSoundIndicesOfASeek) {
  static WaveFormatRecord formats[3];
  for (WaveFormatRecord& f : formats) f = Fakes::Get().format;
  // A rate of its own tells the sub-sounds apart: 500 ms are 500 frames here but 22050 at the
  // 44100 Hz of the others.
  formats[2].rate = 1000;
  CodecInstance* codec = Opened(Fake<1>(20));
  ASSERT_NE(codec, nullptr);
  // The fake publishes a single format, so the count and the table of three are put in by hand
  // after the trial.
  codec->state.subsoundCount = 3;
  codec->state.waveFormats = formats;
  Fakes& fakes = Fakes::Get();
  EXPECT_EQ(codec->Seek(3, 0, kAudioUnitSamples), kAudioPastEnd);
  ASSERT_EQ(codec->Seek(2, 0, kAudioUnitSamples), kAudioOk);
  // -1 is the sub-sound of the last successful seek: 500 ms at its own 1000 Hz.
  fakes.seeks.clear();
  ASSERT_EQ(codec->Seek(-1, 500, kAudioUnitMilliseconds), kAudioOk);
  EXPECT_EQ(fakes.seeks, std::vector<uint32_t>{500});
  EXPECT_EQ(codec->currentSubsound, 2);
  CodecInstance::Release(codec);
}

TEST_F(CodecPositionTest, RawBytePositionsWorkWithoutTheCodecsOwnPosition) {
  CodecInstance* codec = Opened(Fake<1>(20));
  ASSERT_NE(codec, nullptr);
  // Starts at a value other than 0, so the 0 below must have been written by the call.
  uint32_t position = 9;
  // Without a file the position is 0; other units need the codec's callback.
  EXPECT_EQ(codec->GetPosition(&position, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(codec->GetPosition(&position, kAudioUnitMilliseconds), kAudioNotSupported);
  uint32_t length = 0;
  EXPECT_EQ(codec->GetLength(&length, kAudioUnitSamples), kAudioNotSupported);
  CodecInstance::Release(codec);
}

TEST_F(CodecPositionTest, RawBytePositionIsTheFilePositionBehindTheDataStart) {
  Register(Fake<1>(20), 100);
  Fakes::Get().answers[1] = kAudioOk;
  static const unsigned char bytes[200] = {};
  MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes, static_cast<uint32_t>(sizeof bytes));
  ASSERT_NE(file, nullptr);
  file->Init(nullptr, 64, 64);
  ASSERT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  uint32_t mode = 0;
  CodecInstance* codec = nullptr;
  // The file is handed to the trial directly, which attaches it to the instance it returns.
  ASSERT_EQ(RunCodecTrial(nullptr, &registry_, file, &mode, nullptr, &codec), kAudioOk);
  codec->dataOffset = 44;
  ASSERT_EQ(file->Seek(124, 0), kAudioOk);
  uint32_t position = 0;
  EXPECT_EQ(codec->GetPosition(&position, kAudioUnitFileBytes), kAudioOk);
  // 124 in the file less the 44 bytes before the audio data gives 80.
  EXPECT_EQ(position, 80u);
  EXPECT_EQ(codec->GetPosition(&position, kAudioUnitMilliseconds), kAudioNotSupported);
  // The instance owns the file now.
  CodecInstance::Release(codec);
}

}  // namespace
