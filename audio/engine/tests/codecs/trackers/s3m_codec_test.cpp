/*
 * Builds small S3M songs in memory, opens them through the codec and checks both what it parsed
 * and how it plays. A test takes Song(), changes the recipe, and S3m() turns it into file bytes
 * and hands back the module. Layout tests read the module's fields directly, while playback tests
 * step it with RunTicks and judge the volume, period and flags that a TraceRecorder noted per
 * channel. Songs that must be refused go through Open instead, which also gives the result code.
 */
#include "audio/engine/codecs/trackers/s3m_module.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"
#include "audio/engine/tests/codecs/trackers/tracker_test_support.h"

namespace {

constexpr uint32_t kMeasure = 0x4000;
// Octave 4, C.
constexpr int kC4 = 0x40;
// Effects are numbered by letter from A = 1, so the bare numbers passed to Note() further down
// read the same way: 3 is C, 6 is F, 7 is G, 17 is Q and 19 is S.
constexpr int kEffectB = 2, kEffectD = 4;

S3mSampleRecipe Sample8(size_t frames) {
  S3mSampleRecipe s;
  s.channels.emplace_back();
  // The cast to int8_t wraps the ramp so that both signs occur: frame 24 holds 123, and frame 25
  // would be 128 and becomes -128.
  for (size_t i = 0; i < frames; ++i) s.channels[0].push_back(static_cast<int16_t>(static_cast<int8_t>(i * 5 + 3)));
  return s;
}

S3mFileRecipe Song() {
  S3mFileRecipe song;
  song.samples.push_back(Sample8(1000));
  song.AddPattern();
  return song;
}

S3mCellRecipe Note(int effect = 0, int parameter = 0, int volume = -1) {
  S3mCellRecipe cell;
  cell.note = kC4;
  cell.instrument = 1;
  cell.volume = volume;
  cell.effect = effect;
  cell.parameter = parameter;
  return cell;
}

class S3mCodecTest : public TrackerTest {
 protected:
  // The downcast holds because the S3M descriptor is the one passed in. A failed open stays null
  // through the cast, so callers must test the result before using it.
  S3mModule* S3m(const S3mFileRecipe& song, uint32_t mode = 0, CodecInstance** codec = nullptr) {
    return static_cast<S3mModule*>(OpenModule(GetS3mCodecDescriptor(), song.Build(), mode, codec));
  }
  // The channel-0 volume at each of the row's ticks.
  std::vector<int32_t> Volumes(const S3mFileRecipe& song, int ticks) {
    S3mModule* module = S3m(song);
    std::vector<int32_t> out;
    // An empty list can't equal a list of six expected volumes, so a song that fails to open shows
    // up as a mismatch in the caller.
    if (module == nullptr) return out;
    TraceRecorder trace;
    RunTicks(module, &trace, ticks);
    for (const TraceEntry& e : trace.Channel(0)) out.push_back(e.volume);
    return out;
  }
};

TEST_F(S3mCodecTest, VolumeSlidesByTheirNibblesAndTheFastFlag) {
  struct Case {
    int parameter;
    int start;
    uint16_t flags;
    uint16_t version;
    std::vector<int32_t> expected;
  };
  // A parameter with one nibble zero slides on each tick after the first and stops at 0 or 64:
  // from 64, 0x0F gives 49, 34, 19, 4, then 0 instead of -11. A low nibble of F beside a non-zero
  // high nibble slides up once, by the high nibble, on tick 0. Fast slides also move on tick 0, so
  // 40 is already 35 there. The six entries are the ticks of one row.
  const Case cases[] = {
      {0x0F, 64, 0, 0x1320, {64, 49, 34, 19, 4, 0}},    // down 15 per tick after tick 0
      {0xF0, 10, 0, 0x1320, {10, 25, 40, 55, 64, 64}},  // up 15
      {0xFF, 10, 0, 0x1320, {25, 25, 25, 25, 25, 25}},  // once on tick 0
      {0x1F, 10, 0, 0x1320, {11, 11, 11, 11, 11, 11}},  // once on tick 0
      {0x05, 40, 0, 0x1320, {40, 35, 30, 25, 20, 15}},
      {0x05, 40, 0x40, 0x1320, {35, 30, 25, 20, 15, 10}},   // fast slides by the flag
      {0x05, 40, 0, 0x112C, {35, 30, 25, 20, 15, 10}},      // and by the tracker version
  };
  for (const Case& c : cases) {
    S3mFileRecipe song = Song();
    song.flags = c.flags;
    song.version = c.version;
    song.Cell(0, 0, 0) = Note(kEffectD, c.parameter, c.start);
    EXPECT_EQ(Volumes(song, 6), c.expected) << "D" << std::hex << c.parameter << " flags " << c.flags;
  }
}

TEST_F(S3mCodecTest, ChannelSettingsBelowSixteenMakeTheChannelsInFileOrder) {
  S3mFileRecipe song = Song();
  for (uint8_t& s : song.settings) s = 255;
  // Settings 3, 9 and 1 are below 16 and keep file channels 0, 1 and 16, which close up to module
  // channels 0, 1 and 2. Channel 5 has a setting of exactly 16, the first value that is dropped.
  song.settings[0] = 3;
  song.settings[1] = 9;
  song.settings[16] = 1;
  song.settings[5] = 16;
  song.Cell(0, 0, 16) = Note(0, 0, 20);
  song.Cell(0, 0, 5) = Note(0, 0, 30);
  song.Cell(0, 1, 1) = Note(0, 0, 40);
  S3mModule* module = S3m(song);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->channelCount, 3);
  // The module stores a cell's volume plus one, so 20 in the recipe reads back as 21. The dropped
  // channel's 30 would show as 31.
  EXPECT_EQ(module->CellAt(0, 2)->volume, 21) << "file channel 16 is module channel 2";
  EXPECT_EQ(module->CellAt(1, 1)->volume, 41);
  for (int c = 0; c < 3; ++c) EXPECT_NE(module->CellAt(0, c)->volume, 31) << "file channel 5 is dropped";
  // With no pan table asked for here, the pan follows the channel setting: 3 gives full left (0)
  // and 9 gives full right (255).
  EXPECT_EQ(module->initialPans[0], 0);
  EXPECT_EQ(module->initialPans[1], 255);
}

TEST_F(S3mCodecTest, AMonoSongCentresEveryPanOverTheTable) {
  S3mFileRecipe song = Song();
  song.panTable = true;
  for (uint8_t& p : song.defaultPans) p = 0x10 | 3;
  S3mModule* stereo = S3m(song);
  ASSERT_NE(stereo, nullptr);
  EXPECT_EQ(stereo->initialPans[0], 48) << "the pan table's low nibble x 16";
  // Bit 7 of the S3M master volume marks a stereo song, and 0x30 leaves it clear. The pan table
  // stays in the recipe, so the centre value of 128 must win over the 48 seen before.
  song.masterVolume = 0x30;
  S3mModule* mono = S3m(song);
  ASSERT_NE(mono, nullptr);
  for (int c = 0; c < 32; ++c) EXPECT_EQ(mono->initialPans[c], 128) << c;
}

TEST_F(S3mCodecTest, SamplesLoopsAndStereoData) {
  S3mFileRecipe song = Song();
  S3mSampleRecipe tiny = Sample8(100);
  tiny.flags = 1;
  tiny.loopBegin = 10;
  // The loop end is exclusive: 10 to 12 is 2 frames and is ignored, leaving the whole sample of
  // 100 frames, while 10 to 13 in the next sample is 3 frames and is kept.
  tiny.loopEnd = 12;
  S3mSampleRecipe looped = Sample8(100);
  looped.flags = 1;
  looped.loopBegin = 10;
  looped.loopEnd = 13;
  S3mSampleRecipe stereo;
  stereo.flags = 2 | 4;
  const size_t n = 700;
  stereo.channels.resize(2);
  for (size_t i = 0; i < n; ++i) {
    // The arithmetic is unsigned and the cast keeps the low 16 bits, so values below zero come out
    // right. From frame 690 on the ramp passes 32767 and wraps to negative values, so both ends of
    // the range are covered.
    stereo.channels[0].push_back(static_cast<int16_t>(i * 91 - 30000));
    stereo.channels[1].push_back(static_cast<int16_t>(20000 - i * 37));
  }
  song.samples = {tiny, looped, stereo};
  S3mModule* module = S3m(song);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->samples[0].loopStart, 0) << "a loop of 2 frames is no loop";
  EXPECT_EQ(module->samples[0].loopLength, 100);
  EXPECT_EQ(module->samples[1].loopStart, 10);
  EXPECT_EQ(module->samples[1].loopLength, 3);
  SoundResource* sound = module->samples[2].sound;
  ASSERT_NE(sound, nullptr);
  uint32_t bytes = 0;
  ASSERT_EQ(sound->GetLength(&bytes, kAudioUnitSampleBytes), kAudioOk);
  // Each frame takes 4 bytes, two channels of 16 bits, so 700 frames make 2800. The recipe keeps
  // the channels apart, but the sound holds them interleaved.
  EXPECT_EQ(bytes, 4 * n);
  void* region = nullptr;
  uint32_t got = 0;
  ASSERT_EQ(sound->Lock(0, bytes, &region, nullptr, &got, nullptr), kAudioOk);
  const int16_t* values = static_cast<const int16_t*>(region);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(values[2 * i], stereo.channels[0][i]) << i;
    ASSERT_EQ(values[2 * i + 1], stereo.channels[1][i]) << i;
  }
  sound->Unlock(region, nullptr, got, 0);
  // Unsigned 8-bit data comes back signed.
  ASSERT_EQ(module->samples[1].sound->Lock(0, 100, &region, nullptr, &got, nullptr), kAudioOk);
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(static_cast<const int8_t*>(region)[i], looped.channels[0][i]) << i;
  module->samples[1].sound->Unlock(region, nullptr, got, 0);
}

TEST_F(S3mCodecTest, AJumpBeyondTheSongGoesToTheFirstOrderWithoutEnding) {
  S3mFileRecipe song = Song();
  song.AddPattern();
  // 254 is a mark to skip and 255 ends the list, so only patterns 0 and 1 remain. The jump to
  // position 9 therefore points past both.
  song.orders = {0, 254, 1, 255};
  song.Cell(1, 0, 0).effect = kEffectB;
  song.Cell(1, 0, 0).parameter = 9;
  S3mModule* module = S3m(song);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->orderCount, 2) << "orders without the marks";
  EXPECT_EQ(module->orders[1], 1);
  TraceRecorder trace;
  // At 6 ticks a row, the first pattern takes 384 ticks and the row with the jump 6 more. The last
  // tick, number 391, must already belong to row 0 of order 0.
  RunTicks(module, &trace, 64 * 6 + 6 + 1);
  EXPECT_EQ(module->order, 0);
  EXPECT_EQ(module->row, 0);
  EXPECT_EQ(module->finished, 0);
  EXPECT_EQ(module->playing, 1);
}

// Three songs: their sample values, loops, orders and measured length against the writer and a plain
// walk of the rows.
TEST_F(S3mCodecTest, SongsMatchTheirRecipes) {
  std::vector<S3mFileRecipe> songs(3, Song());
  songs[1].orders = {0, 1, 0};
  songs[1].AddPattern();
  songs[1].Cell(1, 10, 0).effect = 3;  // break to row 0 of the next order
  songs[1].Cell(1, 10, 0).parameter = 0;
  songs[1].samples[0].flags = 4;
  songs[1].samples[0].channels[0] = {};
  for (int i = 0; i < 3000; ++i) songs[1].samples[0].channels[0].push_back(static_cast<int16_t>(i * 17 - 25000));
  songs[2].speed = 3;
  songs[2].tempo = 150;
  songs[2].samples[0].flags = 1;
  songs[2].samples[0].loopBegin = 100;
  songs[2].samples[0].loopEnd = 900;
  // The break in song 1 sits on row 10, which still plays, so pattern 1 adds 11 rows between two
  // full passes of pattern 0.
  const double rowsOf[3] = {64, 64 + 11 + 64, 64};
  for (size_t k = 0; k < songs.size(); ++k) {
    const S3mFileRecipe& song = songs[k];
    CodecInstance* codec = nullptr;
    S3mModule* module = S3m(song, kMeasure, &codec);
    ASSERT_NE(module, nullptr) << k;
    // Comparing against the raw list works only because none of these songs has 254 or 255 among
    // its orders.
    ASSERT_EQ(module->orderCount, static_cast<int32_t>(song.orders.size()));
    for (size_t o = 0; o < song.orders.size(); ++o) EXPECT_EQ(module->orders[o], song.orders[o]);
    const S3mSampleRecipe& s = song.samples[0];
    const bool loops = (s.flags & 1) != 0;
    EXPECT_EQ(module->samples[0].loopStart, loops ? static_cast<int32_t>(s.loopBegin) : 0);
    EXPECT_EQ(module->samples[0].loopLength,
              loops ? static_cast<int32_t>(s.loopEnd - s.loopBegin) : static_cast<int32_t>(s.Frames()));
    void* region = nullptr;
    uint32_t got = 0;
    const bool wide = (s.flags & 4) != 0;
    ASSERT_EQ(module->samples[0].sound->Lock(0, static_cast<uint32_t>(s.Frames() * (wide ? 2 : 1)), &region, nullptr,
                                             &got, nullptr),
              kAudioOk);
    for (size_t i = 0; i < s.Frames(); ++i) {
      const int32_t v = wide ? static_cast<const int16_t*>(region)[i] : static_cast<const int8_t*>(region)[i];
      ASSERT_EQ(v, s.channels[0][i]) << k << " " << i;
    }
    module->samples[0].sound->Unlock(region, nullptr, got, 0);
    // Rows x speed ticks of rate x 2.5 / tempo frames.
    const double tickFrames = 48000.0 * 2.5 / song.tempo;
    // For song 2 this is 64 rows x 3 ticks x 800 frames = 153600 frames, and the measured length
    // may differ by one tick, 800 frames.
    const double expected = rowsOf[k] * song.speed * tickFrames;
    EXPECT_NEAR(static_cast<double>(codec->state.waveFormats->lengthSamples), expected, tickFrames) << k;
  }
}

TEST_F(S3mCodecTest, LimitsAreRefused) {
  S3mFileRecipe many = Song();
  many.samples.assign(100, Sample8(10));
  int32_t result = -1;
  EXPECT_EQ(Open(GetS3mCodecDescriptor(), many.Build(), 0, &result), nullptr);
  EXPECT_EQ(result, kAudioUnsupported);
  S3mFileRecipe pointers = Song();
  pointers.samples.assign(90, Sample8(10));
  // Song() already has one pattern, so this makes 431. An S3M file holds a pointer for each
  // instrument and each pattern, here 90 + 431 = 521.
  for (int p = 0; p < 430; ++p) pointers.AddPattern();
  EXPECT_EQ(Open(GetS3mCodecDescriptor(), pointers.Build(), 0, &result), nullptr);
  EXPECT_EQ(result, kAudioUnsupported);
  std::vector<unsigned char> bytes = Song().Build();
  // The S3M signature SCRM starts at offset 44, so this one byte spoils it and leaves the rest of
  // the file intact.
  bytes[44] = 'X';
  EXPECT_EQ(Open(GetS3mCodecDescriptor(), bytes, 0, &result), nullptr);
  EXPECT_EQ(result, kAudioUnsupported);
}

}  // namespace

namespace {

TEST_F(S3mCodecTest, PortamentoDelaysAndRetriggerEdges) {
  S3mFileRecipe song = Song();
  // 0xDF is the largest F parameter that still slides on every later tick; from 0xE0 up the
  // parameter means a fine slide made once.
  song.Cell(0, 0, 0) = Note(6, 0xDF);  // F: the period runs below 1
  // The delay asks for tick 9, but the row has only ticks 0 to 5, so the note's turn never comes.
  song.Cell(0, 0, 1) = Note(19, 0xD9);  // SD9 past speed 6
  song.Cell(0, 0, 2) = Note(17, 0x30);  // Q with interval 0
  song.Cell(0, 0, 3) = Note();
  S3mCellRecipe glide = Note(7, 0x10);
  glide.note = kC4 + 7;
  song.Cell(0, 1, 3) = glide;
  S3mModule* module = S3m(song);
  ASSERT_NE(module, nullptr);
  TraceRecorder trace;
  // Twelve ticks are two rows of 6: the notes start in the first, and the glide on channel 3 runs
  // in the second.
  RunTicks(module, &trace, 12);
  bool stopped = false;
  for (const TraceEntry& e : trace.Channel(0)) stopped = stopped || (e.flags & StopVoice) != 0;
  EXPECT_TRUE(stopped) << "F past period 1 stops the voice";
  for (const TraceEntry& e : trace.Channel(1)) EXPECT_EQ(e.flags & StartNote, 0) << "SD9 never plays";
  int starts = 0;
  for (const TraceEntry& e : trace.Channel(2)) starts += (e.flags & StartNote) != 0 ? 1 : 0;
  EXPECT_EQ(starts, 1) << "Q with interval 0 never retriggers";
  const std::vector<TraceEntry> glideTrace = trace.Channel(3);
  // Octave 4, C is note 48 (4 x 12), and seven semitones up is 55. A higher note has a shorter
  // period, so the glide runs down from the first value and may not pass below the second.
  const int32_t from = S3mModule::NotePeriod(48, 8363), to = S3mModule::NotePeriod(55, 8363);
  ASSERT_FALSE(glideTrace.empty());
  for (const TraceEntry& e : glideTrace) {
    // Ticks 0 to 5 are row 0, where the first note properly starts, so only the glide's own row is
    // checked.
    if (e.tick < 6) continue;
    EXPECT_EQ(e.flags & StartNote, 0) << "G keeps the old note playing (tick " << e.tick << ")";
    EXPECT_LE(e.period, from);
    EXPECT_GE(e.period, to);
  }
  EXPECT_EQ(glideTrace.back().period, from - 5 * 16 * 4) << "16 x 4 per tick after tick 0";
}

}  // namespace
