/*
 * Opens small generated MOD files with the MOD codec and checks the measured length, the loaded
 * module, the per-tick channel state and the rendered sound. A recipe is turned into bytes, opened
 * through the fixture, and then measured, run tick by tick or read as PCM. Expected numbers rest
 * on the song defaults: six ticks per row and 960 samples per tick at 48 kHz. Trace tests place
 * one C-2 with one effect on row 0 of channel 0 and compare what a recorder saw on each tick.
 */
#include "audio/engine/codecs/trackers/mod_module.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"
#include "audio/engine/tests/codecs/trackers/tracker_test_support.h"

namespace {

// Open mode bit that makes the codec work out the song length. Without it the length field holds
// 0xFFFFFFFF.
constexpr uint32_t kMeasure = 0x4000;
// C-2 as a MOD file stores it: note 60, period 1712, 8362 Hz at finetune 0.
constexpr int kC2 = 428;

// The data is a ramp of step 3 from -40 that wraps in eight bits (index 56 gives 128, stored as
// -128). Neighbouring bytes differ, so data read from a shifted offset shows up in a comparison.
ModSampleRecipe Sample(size_t bytes, uint8_t volume = 64) {
  ModSampleRecipe s;
  s.name = "sample";
  s.volume = volume;
  for (size_t i = 0; i < bytes; ++i) s.data.push_back(static_cast<int8_t>(i * 3 - 40));
  return s;
}

// One pattern, four channels, one sample of 64 bytes.
ModFileRecipe OnePattern() {
  ModFileRecipe song;
  song.samples.push_back(Sample(64));
  song.AddPattern();
  return song;
}

class ModCodecTest : public TrackerTest {
 protected:
  // Null when the open fails, so callers check it before use. The codec is handed out as well for
  // tests that need its wave format or Read.
  TrackerModule* Mod(const ModFileRecipe& song, uint32_t mode = 0, CodecInstance** codec = nullptr) {
    return OpenModule(GetModCodecDescriptor(), song.Build(), mode, codec);
  }
  uint32_t Length(const ModFileRecipe& song) {
    CodecInstance* codec = nullptr;
    TrackerModule* module = Mod(song, kMeasure, &codec);
    // A failed open gives 0, which matches no length expected here, so the caller's comparison
    // fails instead of dereferencing null.
    return module != nullptr ? codec->state.waveFormats->lengthSamples : 0;
  }
  // A one-row trace of the effect on channel 0 after a C-2 of sample 1.
  std::vector<TraceEntry> TraceOf(int effect, int parameter, uint8_t volume = 64, int ticks = 6) {
    ModFileRecipe song;
    song.samples.push_back(Sample(64, volume));
    song.AddPattern();
    // The file period 428 is a quarter of the period the player works with: 428 x 4 = 1712, the
    // value the traces expect.
    song.Cell(0, 0, 0) = {kC2, 1, effect, parameter};
    TrackerModule* module = Mod(song);
    TraceRecorder trace;
    if (module != nullptr) RunTicks(module, &trace, ticks);
    // After a failed open the trace is empty, which is what the size assertions in the tests catch
    // before they index it.
    return trace.Channel(0);
  }
};

// ---- Length -----------------------------------------------------------------------------------------

TEST_F(ModCodecTest, TheMeasuredLengthCountsEveryTickUntilTheSongComesRound) {
  EXPECT_EQ(Length(OnePattern()), 368640u) << "64 rows x 6 ticks x 960 samples at 48 kHz";

  ModFileRecipe stop = OnePattern();
  // Rows 0 to 9 play in full, 60 ticks, and row 10 adds the single tick on which the stop is seen:
  // 61 x 960 = 58560 samples.
  stop.Cell(0, 10, 2) = {0, 0, 15, 0};
  EXPECT_EQ(Length(stop), (10u * 6u + 1u) * 960u) << "F00 ends the song on its row's first tick";

  ModFileRecipe loop = OnePattern();
  // Parameter 0x60 marks row 4 as the loop start and 0x63 on row 7 jumps back three times. That
  // adds 12 rows: 76 x 6 x 960 = 437760 samples.
  loop.Cell(0, 4, 1) = {0, 0, 14, 0x60};
  loop.Cell(0, 7, 1) = {0, 0, 14, 0x63};
  EXPECT_EQ(Length(loop), (64u + 3u * 4u) * 6u * 960u) << "rows 4..7 play three more times";

  CodecInstance* codec = nullptr;
  ASSERT_NE(Mod(OnePattern(), 0, &codec), nullptr);
  EXPECT_EQ(codec->state.waveFormats->lengthSamples, 0xFFFFFFFFu) << "without measuring the length is unknown";
}

// ---- Loader -----------------------------------------------------------------------------------------

TEST_F(ModCodecTest, TheSignatureGivesTheChannelCount) {
  struct Case {
    const char* signature;
    int channels;  // 0: refused
  } cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"2CHN", 2},
               {"12CH", 12}, {"32CH", 32}, {"33CH", 0}, {"0CHN", 0}, {"ABCD", 0}};
  for (const Case& c : cases) {
    ModFileRecipe song;
    song.signature = c.signature;
    // A file meant to be refused is still laid out with four channels, so the signature is the one
    // thing wrong with it.
    song.channels = c.channels > 0 ? c.channels : 4;
    song.samples.push_back(Sample(16));
    song.AddPattern();
    int32_t result = -1;
    CodecInstance* codec = Open(GetModCodecDescriptor(), song.Build(), 0, &result);
    if (c.channels == 0) {
      EXPECT_EQ(result, kAudioUnsupported) << c.signature;
      continue;
    }
    ASSERT_EQ(result, kAudioOk) << c.signature;
    int32_t count = 0;
    EXPECT_EQ(codec->descriptor.getMusicChannelCount(&codec->state, &count), kAudioOk);
    EXPECT_EQ(count, c.channels) << c.signature;
  }
}

TEST_F(ModCodecTest, OrdersBeyondTheCountRaiseThePatternCount) {
  ModFileRecipe song = OnePattern();
  song.orderCount = 1;
  // Entry 2 lies past the order count of 1 but still names pattern 3, so Build() writes patterns 0
  // to 3. A loader that counted one pattern would look for the sample data 3 x 1024 bytes too
  // early.
  song.orders = {0, 0, 3};
  TrackerModule* module = Mod(song);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->patternCount, 4);
  EXPECT_EQ(module->orderCount, 1);
}

TEST_F(ModCodecTest, ALoopStartBeyondTheSampleInWordsIsKeptAsBytes) {
  ModFileRecipe song;
  ModSampleRecipe s = Sample(64);
  s.loopStartWords = 40;  // 80 bytes would pass the 64-byte sample
  s.loopLengthWords = 4;
  song.samples.push_back(s);
  song.AddPattern();
  auto* module = static_cast<ModModule*>(Mod(song));
  ASSERT_NE(module, nullptr);
  // The start of 40 is taken as bytes because 40 words would be past the end, while the length is
  // still doubled from 4 words to 8 bytes.
  EXPECT_EQ(module->samples[0].loopStart, 40u);
  EXPECT_EQ(module->samples[0].loopLength, 8u);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(module->samples[0].sound->GetLoopRange(&start, kAudioUnitSamples, &end, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(start, 40u);
  // The end of the range is inclusive: 40 + 8 - 1 = 47.
  EXPECT_EQ(end, 47u);
}

TEST_F(ModCodecTest, AShortFileTakesItsSampleDataFromTheEnd) {
  ModFileRecipe song = OnePattern();
  song.samples.push_back(Sample(32));
  // Ten bytes are missing, yet the headers still declare 64 + 32 bytes. Counting back 96 from the
  // end makes the first sample begin with the last ten bytes of pattern data.
  song.cut = 10;
  const std::vector<unsigned char> bytes = song.Build();
  auto* module = static_cast<ModModule*>(Mod(song));
  ASSERT_NE(module, nullptr);
  const size_t total = 64 + 32;
  const size_t from = bytes.size() - total;
  size_t at = from;
  for (int i = 0; i < 2; ++i) {
    ModSample& sample = module->samples[i];
    void* region = nullptr;
    uint32_t got = 0;
    // The samples are 8-bit, so the length in samples is also the byte count to lock. If a lock
    // gave fewer bytes, the running position would miss the end of the file in the last check.
    ASSERT_EQ(sample.sound->Lock(0, sample.length, &region, nullptr, &got, nullptr), kAudioOk);
    const auto* data = static_cast<const unsigned char*>(region);
    for (uint32_t k = 0; k < got; ++k) ASSERT_EQ(data[k], bytes[at + k]) << "sample " << i << " byte " << k;
    at += got;
    sample.sound->Unlock(region, nullptr, got, 0);
  }
  EXPECT_EQ(at, bytes.size()) << "the last sample ends with the file's last byte";
}

// ---- Golden traces ----------------------------------------------------------------------------------

TEST_F(ModCodecTest, ArpeggioCyclesBaseThirdAndFifth) {
  // Parameter 0x37 adds 3 semitones on the second tick of each group of three and 7 on the third.
  const std::vector<TraceEntry> t = TraceOf(0, 0x37);
  ASSERT_EQ(t.size(), 6u);
  // Periods: NotePeriodTable[60], [63], [67] = 1712, 1440, 1143.
  const int32_t periods[6] = {1712, 1440, 1143, 1712, 1440, 1143};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t[i].period, periods[i]) << "tick " << i;
    // Integer division: 14317056 / 1712 gives 8362.
    EXPECT_EQ(t[i].frequency, 14317056 / periods[i]) << "tick " << i;
    EXPECT_NE(t[i].flags & FrequencyChanged, 0) << "tick " << i;
  }
  EXPECT_NE(t[0].flags & StartNote, 0);
  // Later ticks change the pitch of the sounding note; a start flag there would restart the
  // sample.
  EXPECT_EQ(t[1].flags & StartNote, 0);
}

TEST_F(ModCodecTest, PortamentoUpStopsAtPeriod56) {
  const std::vector<TraceEntry> t = TraceOf(1, 0xFF);
  ASSERT_EQ(t.size(), 6u);
  // Each tick after the first subtracts 255 x 4 = 1020. The second step would give 692 - 1020 =
  // -328, so the period is held at 56.
  const int32_t periods[6] = {1712, 1712 - 1020, 56, 56, 56, 56};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i].period, periods[i]) << "tick " << i;
}

TEST_F(ModCodecTest, VibratoFollowsTheSineTable) {
  // The high digit of 0x48 is the speed and the low digit the depth. Tick 1 uses table position 0,
  // so the first two ticks share the same period.
  const std::vector<TraceEntry> t = TraceOf(4, 0x48);
  ASSERT_EQ(t.size(), 6u);
  // Depth 8, speed 4: ((8 x sine[p]) >> 7) x 4 at p = 0, 4, 8, 12, 16 (sine 0, 97, 180, 235, 255).
  const int32_t periods[6] = {1712, 1712, 1712 + 24, 1712 + 44, 1712 + 56, 1712 + 60};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i].period, periods[i]) << "tick " << i;
}

TEST_F(ModCodecTest, TremoloFollowsTheSineTableAndNeverLeavesTheVolumeRange) {
  // Starting from 32, the largest offset of 31 reaches 63, so this first part runs without meeting
  // the upper limit.
  const std::vector<TraceEntry> t = TraceOf(7, 0x48, 32);
  ASSERT_EQ(t.size(), 6u);
  // ((8 x sine[p]) >> 6) at p = 0, 4, 8, 12, 16, at most up to 64.
  const int32_t volumes[6] = {32, 32, 32 + 12, 32 + 22, 32 + 29, 32 + 31};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i].volume, volumes[i]) << "tick " << i;
  EXPECT_EQ(t[0].flags & VolumeChanged, 0) << "the row's tick leaves the volume alone";

  // Speed 15 reaches the negative half at the fourth tick: the offset stops at -volume.
  const std::vector<TraceEntry> low = TraceOf(7, 0xFF, 10, 12);
  bool reachedZero = false;
  for (const TraceEntry& e : low) {
    EXPECT_GE(e.volume, 0) << "tick " << e.tick;
    EXPECT_LE(e.volume, 64) << "tick " << e.tick;
    reachedZero = reachedZero || e.volume == 0;
  }
  // Tick 1 uses position 0, so tick 2 uses 15 and tick 4 uses 45, which wraps to 45 - 64 = -19.
  // From volume 10 the sums are 69 and -47, one beyond each limit.
  EXPECT_EQ(low[2].volume, 64) << "sine[15] = 253: +59, held to 64";
  EXPECT_EQ(low[4].volume, 0) << "position -19: sine[13] = 244, -57 held to -10";
  EXPECT_TRUE(reachedZero);
}

TEST_F(ModCodecTest, NoteCutAndNoteDelayActOnTheirTick) {
  // The high digit C selects the cut and the low digit its tick. The cut sets the volume to 0,
  // which then lasts for the rest of the row.
  const std::vector<TraceEntry> cut = TraceOf(14, 0xC2);
  ASSERT_EQ(cut.size(), 6u);
  EXPECT_EQ(cut[1].volume, 64);
  EXPECT_EQ(cut[2].volume, 0);
  EXPECT_NE(cut[2].flags & VolumeChanged, 0);
  EXPECT_EQ(cut[5].volume, 0);

  // The digit D holds the note back until tick 3, where the start flag, period and frequency must
  // all be in place.
  const std::vector<TraceEntry> delay = TraceOf(14, 0xD3);
  ASSERT_EQ(delay.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(delay[i].flags & StartNote, 0) << "tick " << i;
  }
  EXPECT_NE(delay[3].flags & StartNote, 0);
  EXPECT_EQ(delay[3].period, 1712);
  EXPECT_EQ(delay[3].frequency, 14317056 / 1712);
}

// ---- Playback through the engine --------------------------------------------------------------------

TEST_F(ModCodecTest, TheNotesPlayThroughTheModuleVoices) {
  ModFileRecipe song;
  ModSampleRecipe s;
  s.volume = 64;
  // A constant sample gives a steady level to measure. The 4800 frames read below use about 836 of
  // its 2000 values at 8362 Hz.
  s.data.assign(2000, 100);
  s.loopStartWords = 0;
  s.loopLengthWords = 1000;
  song.samples.push_back(s);
  song.AddPattern();
  song.Cell(0, 0, 0) = {kC2, 1, 0, 0};
  CodecInstance* codec = nullptr;
  TrackerModule* module = Mod(song, 0, &codec);
  ASSERT_NE(module, nullptr);
  std::vector<int16_t> out(2 * 4800);
  uint32_t got = 0;
  // Read counts bytes: 9600 values of 2 bytes are 19200.
  ASSERT_EQ(codec->Read(out.data(), static_cast<uint32_t>(out.size() * 2), &got), kAudioOk);
  EXPECT_EQ(got, out.size() * 2);
  // Channel 0 is panned hard left: the left side carries the constant sample, the right none.
  int32_t loudLeft = 0, loudRight = 0;
  for (size_t i = 0; i < out.size(); i += 2) {
    if (std::abs(out[i]) > 1000) ++loudLeft;
    if (std::abs(out[i + 1]) > 1000) ++loudRight;
  }
  EXPECT_GT(loudLeft, 4000);
  // The right side may carry a little sound, but must be loud in fewer than a quarter as many
  // frames as the left.
  EXPECT_LT(loudRight, loudLeft / 4);
  MusicChannel* channel = module->channels[0];
  ASSERT_NE(channel->FirstVoice(), nullptr);
  bool playing = false;
  EXPECT_EQ(channel->FirstVoice()->engineVoice.IsPlaying(&playing), kAudioOk);
  EXPECT_TRUE(playing);
}

}  // namespace
