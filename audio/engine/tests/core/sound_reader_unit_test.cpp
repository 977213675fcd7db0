/*
 * Reads blocks through a SoundReaderUnit from a decoder whose samples equal their frame index, so
 * the output itself shows where each frame came from. Seeks and loop counts are requests: they are
 * posted first and take effect in the next ReadFrames call, which the tests check through the
 * samples and the decoder's counters. The fixture wires the unit, the codec and the shared record
 * together, and takes the borrowed pointers out again before it releases anything.
 */
#include "audio/engine/core/sound_reader_unit.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/core/counting_codec.h"

namespace {

class SoundReaderUnitTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    ASSERT_EQ(SoundReaderUnit::Create(nullptr, &shared_, &unit_), kAudioOk);
    unit_->codec = &codec_;
    unit_->format = 2;
    unit_->channels = 1;
    unit_->length = decoder_.length;
  }
  void TearDown() override {
    unit_->codec = nullptr;  // the test's
    unit_->Release(false);
    // The codec, the playlist array and the parts are borrowed, so each sound lets go of them
    // before its Release. The parts stand in this list themselves and get their own turn.
    for (SoundResource* sound : sounds_) {
      sound->codec = nullptr;
      sound->playlist = nullptr;
      sound->playlistCount = 0;
      if (sound->parts != nullptr)
        for (int32_t i = 0; i < sound->partCount; ++i) sound->parts[i] = nullptr;
      sound->Release();
    }
    AudioMemoryTest::TearDown();
  }
  std::vector<int16_t> Read(uint32_t frames, int32_t expected) {
    // The non-zero filler tells samples the unit zeroed from samples it left alone.
    std::vector<int16_t> out(frames, 0x5A5A);
    EXPECT_EQ(unit_->ReadFrames(out.data(), frames), expected);
    return out;
  }
  // Start and length are in frames: Loop(10, 20, n) loops frames 10 to 29. A count of 0 plays them
  // once, n plays them n more times, and -1 goes on without end.
  void Loop(uint32_t start, uint32_t length, int32_t count) {
    shared_.mode = 0x2;
    shared_.loopStart = start;
    shared_.loopLength = length;
    shared_.PostLoopCount(count);
  }

  CountingDecoder decoder_;
  CountingCodec codec_{&decoder_};
  ReaderSharedRecord shared_;
  SoundReaderUnit* unit_ = nullptr;
  std::vector<SoundResource*> sounds_;
};

TEST_F(SoundReaderUnitTest, TheDescriptorNamesAReaderOfItsOwnSize) {
  const EffectDescriptor* descriptor = SoundReaderUnit::GetDescriptor();
  EXPECT_EQ(descriptor->version, 0x10100u);
  EXPECT_EQ(descriptor->effectType, 1000);
  EXPECT_EQ(descriptor->instanceSize, sizeof(SoundReaderUnit));
  EXPECT_EQ(descriptor->parameterCount, 0);
  EXPECT_NE(descriptor->process, nullptr);
  EXPECT_NE(descriptor->setPosition, nullptr);
  MemoryReport report{};
  report.Init();
  SoundReaderUnit::ReportFixedMemory(&report);
  EXPECT_EQ(report.Sum(kMemoryCategoryOutputBuffers, 0),
            sizeof(SoundReaderUnit) + sizeof(ReaderSharedRecord) + sizeof(CodecInstance) + sizeof(WaveFormatRecord));
}

TEST_F(SoundReaderUnitTest, TwoSeeksBeforeAReadSeekOnceToTheLast) {
  // SetPosition does not reach the decoder by itself; the second call replaces the first, and Read
  // carries out the one that is left.
  unit_->SetPosition(100, false);
  unit_->SetPosition(300, false);
  const auto out = Read(4, kAudioOk);
  EXPECT_EQ(decoder_.seeks, 1);
  EXPECT_EQ(decoder_.lastSeek, 300u);
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[3], 303);
  Read(4, kAudioOk);
  EXPECT_EQ(decoder_.seeks, 1);  // taken once
}

TEST_F(SoundReaderUnitTest, LoopCountZeroStopsAtTheLoopEndAndZeroFills) {
  Loop(10, 20, 0);
  const auto out = Read(100, kAudioEndOfData);
  for (int16_t i = 0; i < 30; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], i);
  for (size_t i = 30; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(SoundReaderUnitTest, AnEndlessLoopKeepsLooping) {
  // The first pass gives 30 frames and later ones 20, so loop ends fall inside the blocks of 100
  // and a single read has to wrap several times.
  Loop(10, 20, -1);
  std::vector<int16_t> expected;
  for (int16_t i = 0; i < 30; ++i) expected.push_back(i);
  while (expected.size() < 1000)
    for (int16_t i = 10; i < 30 && expected.size() < 1000; ++i) expected.push_back(i);
  std::vector<int16_t> got;
  for (int block = 0; block < 10; ++block) {
    const auto out = Read(100, kAudioOk);
    got.insert(got.end(), out.begin(), out.end());
  }
  EXPECT_EQ(got, expected);
  // A count of two: the section twice more, then the read stops at the loop end.
  Loop(10, 20, 2);
  // The unit stands inside the loop after 1000 frames, so it goes back to 0. The counted read then
  // gives 30 + 20 + 20 = 70 frames: the section restarts at 30 and 50, and silence begins at 70.
  unit_->SetPosition(0, false);
  const auto counted = Read(80, kAudioEndOfData);
  EXPECT_EQ(counted[29], 29);
  EXPECT_EQ(counted[30], 10);
  EXPECT_EQ(counted[50], 10);
  EXPECT_EQ(counted[69], 29);
  EXPECT_EQ(counted[70], 0);
}

TEST_F(SoundReaderUnitTest, TheEndOfTheDataIsReported) {
  // SetUp has already copied the earlier length into the unit, so this changes the decoder's end
  // alone.
  decoder_.length = 50;
  const auto out = Read(80, kAudioEndOfData);
  EXPECT_EQ(out[49], 49);
  EXPECT_EQ(out[50], 0);
  EXPECT_EQ(out[79], 0);
}

TEST_F(SoundReaderUnitTest, APendingGraphChangeReadsSilence) {
  // While this flag is set a read still succeeds, but it must leave the decoder untouched, which
  // the count of reads confirms.
  unit_->flags.fetch_or(kReaderGraphChangePending);
  const auto out = Read(16, kAudioOk);
  for (int16_t value : out) EXPECT_EQ(value, 0);
  EXPECT_EQ(decoder_.reads, 0);
  unit_->flags.fetch_and(~kReaderGraphChangePending);
}

TEST_F(SoundReaderUnitTest, ASeekIntoASentenceLandsInItsEntry) {
  SoundResource* sentence = nullptr;
  ASSERT_EQ(SoundResource::Create(nullptr, &sentence), kAudioOk);
  sounds_.push_back(sentence);
  ASSERT_EQ(sentence->SetPartTableSize(3), kAudioOk);
  const uint32_t lengths[3] = {100, 50, 80};
  for (int32_t i = 0; i < 3; ++i) {
    SoundResource* part = nullptr;
    ASSERT_EQ(SoundResource::Create(nullptr, &part), kAudioOk);
    sounds_.push_back(part);
    part->length = lengths[i];
    part->mode |= kSoundCompressedInMemory;
    // All three parts share one codec, so a seek made through whichever entry is chosen shows up
    // in decoder_.
    part->codec = &codec_;
    sentence->parts[i] = part;
  }
  PlaylistEntry entries[3] = {{0, 100}, {1, 50}, {2, 80}};
  sentence->playlist = entries;
  sentence->playlistCount = 3;
  unit_->sound = sentence;
  unit_->entryCount = 3;
  // The first two entries cover 100 + 50 = 150 frames, so frame 170 is frame 20 of entry 2.
  unit_->SetPosition(170, false);
  const auto out = Read(2, kAudioOk);
  EXPECT_EQ(unit_->entry, 2);
  EXPECT_EQ(decoder_.lastSeek, 20u);
  EXPECT_EQ(out[0], 20);
  // An entry without compressed data is refused.
  sentence->parts[1]->mode &= ~kSoundCompressedInMemory;
  EXPECT_EQ(unit_->SelectSentenceEntry(sentence, 1), kAudioUnsupported);
  // The compressed flag is still clear here, so the different result shows that a missing codec is
  // noticed before the flag.
  sentence->parts[1]->codec = nullptr;
  EXPECT_EQ(unit_->SelectSentenceEntry(sentence, 1), kAudioInternal);
}

}  // namespace
