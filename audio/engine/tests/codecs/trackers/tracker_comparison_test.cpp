// Eight hand-built MOD and XM files opened by the tracker codecs: the sample bytes after delta
// decoding, the loop points, the order lists and pattern counts must be those the files were built
// from, and the measured length must lie within one tick of a plain walk of the songs' rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/engine/codecs/trackers/mod_module.h"
#include "audio/engine/codecs/trackers/xm_module.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"
#include "audio/engine/tests/codecs/trackers/song_walk.h"
#include "audio/engine/tests/codecs/trackers/tracker_test_support.h"

namespace {

// Open mode that asks for the length measurement; Compare reads the result from the codec's
// lengthSamples.
constexpr uint32_t kMeasure = 0x4000;

// What a file must hold and how long it must play, worked out from its recipe alone and never from
// the codec. The sample vectors run in parallel, one entry per sample. Loop ends are exclusive
// and, like the starts, count frames. The lowest tempo is kept because it gives the longest tick,
// which sets the tolerance on the duration.
struct Reference {
  std::vector<std::vector<unsigned char>> sampleBytes;  // per sample, in the codec's order
  std::vector<int> loopStarts, loopEnds;
  std::vector<bool> loops;
  std::vector<int> orders;
  int patterns = 0;
  double durationMs = 0.0;
  int lowestTempo = 125;
};

Reference ReferenceOf(const ModFileRecipe& song) {
  Reference out;
  for (const ModSampleRecipe& sample : song.samples) {
    out.sampleBytes.emplace_back(sample.data.begin(), sample.data.end());
    // A loop length of one word is how a MOD marks a sample without a loop. Words become 8-bit
    // frames by doubling: start 100 and length 100 give frames 200 to 400.
    out.loops.push_back(sample.loopLengthWords > 1);
    out.loopStarts.push_back(sample.loopStartWords * 2);
    out.loopEnds.push_back((sample.loopStartWords + sample.loopLengthWords) * 2);
  }
  std::vector<int> table = song.orders;
  // The order table of a MOD has 128 entries, so a recipe that lists fewer than orderCount is
  // padded with pattern 0. Entries past orderCount are cut off by the next line.
  table.resize(128, 0);
  out.orders.assign(table.begin(), table.begin() + song.orderCount);
  // Counts every stored pattern, including one named only by an order past orderCount.
  out.patterns = static_cast<int>(song.patterns.size());
  // A MOD header has no speed or tempo, so the walk starts from the format's usual 6 and 125. It
  // gets the trimmed orders, since only those are played.
  out.durationMs = WalkSongMilliseconds(out.orders, SongWalkPatternsOf(song), 6, 125, &out.lowestTempo);
  return out;
}

// Samples are listed instrument by instrument, the order in which the module's flat sample list is
// compared. A sample shared by two instruments is therefore listed twice.
Reference ReferenceOf(const XmFileRecipe& song) {
  Reference out;
  for (const XmInstrumentRecipe& instrument : song.instruments) {
    for (const XmSampleRecipe& sample : instrument.samples) {
      const bool wide = (sample.type & 0x10) != 0;
      std::vector<unsigned char> bytes;
      for (int16_t v : sample.data) {
        // Low byte first, as 16-bit samples lie in memory on a little-endian machine. The mask
        // gives an 8-bit value its two's complement byte, so -125 becomes 0x83.
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        if (wide) bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
      }
      out.sampleBytes.push_back(bytes);
      const int width = wide ? 2 : 1;
      const int frames = static_cast<int>(sample.data.size());
      // XM gives loop points in bytes, so 16-bit samples halve them: start 100 and length 300
      // become frames 50 to 200. Both ends are held within the sample.
      const int start = std::min(sample.loopStart / width, frames);
      out.loops.push_back((sample.type & 0x3) != 0 && sample.loopLength > 0);
      out.loopStarts.push_back(start);
      out.loopEnds.push_back(std::min(start + sample.loopLength / width, frames));
    }
  }
  out.orders = song.orders;
  out.patterns = static_cast<int>(song.patterns.size());
  out.durationMs = WalkSongMilliseconds(song.orders, SongWalkPatternsOf(song), song.speed, song.tempo, &out.lowestTempo);
  return out;
}

// Copies a sound's data out for comparison. A null sound, a length of zero and a refused lock all
// give an empty vector, which Compare accepts only for slots the recipe leaves unfilled.
std::vector<unsigned char> SoundBytes(SoundResource* sound) {
  if (sound == nullptr) return {};
  uint32_t frames = 0;
  int32_t kind = 0, format = 0, channels = 0, bits = 0;
  sound->GetLength(&frames, kAudioUnitSamples);
  sound->GetFormat(&kind, &format, &channels, &bits);
  // The channel count is left out of the product, so the size is right for mono sounds, which is
  // what these recipes describe.
  const uint32_t bytes = frames * static_cast<uint32_t>(bits / 8);
  void* region = nullptr;
  uint32_t got = 0;
  if (bytes == 0 || sound->Lock(0, bytes, &region, nullptr, &got, nullptr) != kAudioOk) return {};
  // The copy is made before Unlock, because the region may be used only while it is locked.
  std::vector<unsigned char> out(static_cast<unsigned char*>(region), static_cast<unsigned char*>(region) + got);
  sound->Unlock(region, nullptr, got, 0);
  return out;
}

// Asks the sound itself whether it loops, forward or back and forth, so the flag is tested apart
// from the loop points stored in the module.
bool Loops(SoundResource* sound) {
  uint32_t mode = 0;
  return sound != nullptr && sound->GetMode(&mode) == kAudioOk && (mode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0;
}

// Values run from -100 to 99, and the seed changes both step and offset, so swapped samples would
// not compare equal. Seed 1 starts -83, -79, -75.
std::vector<int8_t> Wave(size_t bytes, int seed) {
  std::vector<int8_t> out;
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<int8_t>((i * (seed + 3) + seed * 17) % 200 - 100));
  return out;
}

// The loop points are in words but the size is in bytes. Keep the size even, because a MOD stores
// sample lengths in words, and the seed at 24 or less, because the volume of 40 + seed may not
// pass 64. The default loop length of 1 means no loop.
ModSampleRecipe MakeModSample(size_t bytes, int seed, uint16_t loopStart = 0, uint16_t loopLength = 1) {
  ModSampleRecipe s;
  s.name = "sample " + std::to_string(seed);
  s.finetune = static_cast<uint8_t>(seed % 16);
  s.volume = static_cast<uint8_t>(40 + seed);
  s.data = Wave(bytes, seed);
  s.loopStartWords = loopStart;
  s.loopLengthWords = loopLength;
  return s;
}

// The size is in frames, but the loop points are in bytes whatever the width. Values stay within
// -30000 to 29999 for 16 bits and -125 to 124 for 8 bits, so none wraps in the cast.
XmSampleRecipe MakeXmSample(size_t frames, int seed, bool wide, uint8_t loopType, int loopStart, int loopLength) {
  XmSampleRecipe s;
  s.name = "xm sample " + std::to_string(seed);
  s.type = static_cast<uint8_t>(loopType | (wide ? 0x10 : 0));
  s.loopStart = loopStart;
  s.loopLength = loopLength;
  s.finetune = static_cast<int8_t>(seed * 5 - 20);
  s.relativeNote = static_cast<int8_t>(seed - 2);
  for (size_t i = 0; i < frames; ++i)
    s.data.push_back(wide ? static_cast<int16_t>((i * 997 + seed * 311) % 60000 - 30000)
                          : static_cast<int16_t>(static_cast<int8_t>((i * (seed + 5)) % 250 - 125)));
  return s;
}

// Fills every channel on each row that is a multiple of the step, with periods 428 and 214, an
// octave apart, and samples 1 and 2 in turn. The song needs at least two samples. Whole cells are
// overwritten, so effect cells must be set after this call.
void Notes(ModFileRecipe& song, size_t pattern, int every) {
  for (int row = 0; row < 64; row += every)
    for (int c = 0; c < song.channels; ++c) song.Cell(pattern, row, c) = {428 >> (c % 2), 1 + (row / every + c) % 2, 0, 0};
}

// Notes run from 37 to 60 and the instruments take turns. The instruments must be set first, since
// their count is the divisor here.
void Notes(XmFileRecipe& song, size_t pattern, int every) {
  const int rows = song.patterns[pattern].rows;
  for (int row = 0; row < rows; row += every)
    for (int c = 0; c < song.channels; ++c)
      song.Cell(pattern, row, c) = {37 + (row + c) % 24, 1 + (row / every + c) % static_cast<int>(song.instruments.size()), 0, 0, 0};
}

std::vector<std::pair<std::string, ModFileRecipe>> ModFiles() {
  std::vector<std::pair<std::string, ModFileRecipe>> files;
  {
    ModFileRecipe song;
    song.samples = {MakeModSample(400, 1), MakeModSample(600, 2, 100, 100)};
    song.orderCount = 3;
    song.orders = {0, 1, 0};
    song.AddPattern();
    song.AddPattern();
    Notes(song, 0, 8);
    Notes(song, 1, 4);
    // Speed 3 holds from row 16 and tempo 0x90 (144) from row 40, and both carry over into the
    // last pass of pattern 0. The times add up to 7680 + 1920 + 1440 + 1250 + 3333 ms, about 15.6
    // seconds.
    song.Cell(1, 16, 3) = {0, 0, 15, 3};
    song.Cell(1, 40, 2) = {0, 0, 15, 0x90};
    files.emplace_back("four channels, speed and tempo", song);
  }
  {
    ModFileRecipe song;
    song.signature = "8CHN";
    song.channels = 8;
    song.samples = {MakeModSample(256, 3, 10, 50), MakeModSample(1000, 4)};
    song.orderCount = 3;
    song.orders = {0, 1, 2};
    for (int p = 0; p < 3; ++p) {
      song.AddPattern();
      Notes(song, static_cast<size_t>(p), 16);
    }
    // The break parameter is read as decimal digits, so 0x20 means row 20. Pattern 0 plays 33
    // rows, pattern 1 rows 20 to 48, which is 29, and pattern 2 all 64: 126 rows of 120 ms.
    song.Cell(0, 32, 5) = {0, 0, 13, 0x20};
    song.Cell(1, 48, 1) = {0, 0, 13, 0x00};
    files.emplace_back("eight channels with pattern breaks", song);
  }
  {
    ModFileRecipe song;
    song.samples = {MakeModSample(300, 5, 0, 150), MakeModSample(90, 6)};
    song.AddPattern();
    Notes(song, 0, 8);
    // Rows 8 to 15 play once and then twice more, adding 16 rows, and the delay of 3 on row 30
    // adds the time of three more. One pass of the pattern lasts as long as 83 plain rows.
    song.Cell(0, 8, 0) = {0, 0, 14, 0x60};
    song.Cell(0, 15, 0) = {0, 0, 14, 0x62};
    song.Cell(0, 30, 1) = {0, 0, 14, 0xE3};
    files.emplace_back("pattern loop and pattern delay", song);
  }
  {
    ModFileRecipe song;
    song.signature = "12CH";
    song.channels = 12;
    song.samples = {MakeModSample(512, 7, 64, 64), MakeModSample(128, 8), MakeModSample(64, 9, 0, 32)};
    song.orderCount = 2;
    // With orderCount at 2 only patterns 1 and 0 play. Pattern 2 is named by the entry past the
    // count, yet it must still be among the patterns counted.
    song.orders = {1, 0, 2};
    for (int p = 0; p < 3; ++p) {
      song.AddPattern();
      Notes(song, static_cast<size_t>(p), 32);
    }
    song.Cell(0, 10, 11) = {0, 0, 15, 12};
    files.emplace_back("twelve channels, orders past the count", song);
  }
  return files;
}

std::vector<std::pair<std::string, XmFileRecipe>> XmFiles() {
  std::vector<std::pair<std::string, XmFileRecipe>> files;
  {
    XmFileRecipe song;
    XmInstrumentRecipe a, b;
    a.samples = {MakeXmSample(500, 1, false, 1, 100, 200)};
    b.samples = {MakeXmSample(300, 2, true, 2, 100, 300), MakeXmSample(200, 3, false, 0, 0, 0)};
    // The upper half of the 96-note map picks the second sample, and the notes written below reach
    // into both halves.
    for (int k = 48; k < 96; ++k) b.map[k] = 1;
    song.instruments = {a, b};
    song.orders = {0, 1};
    song.AddPattern();
    song.AddPattern(32);
    Notes(song, 0, 8);
    Notes(song, 1, 4);
    files.emplace_back("8- and 16-bit samples with loops", song);
  }
  {
    XmFileRecipe song;
    song.flags = 0;
    song.channels = 6;
    XmInstrumentRecipe a;
    a.samples = {MakeXmSample(800, 4, true, 1, 0, 800)};
    // The same instrument twice gives two entries in the flat sample list, each with its own copy
    // of the expected bytes.
    song.instruments = {a, a};
    song.orders = {0, 0, 1};
    song.AddPattern(48);
    song.AddPattern(80);
    Notes(song, 0, 6);
    Notes(song, 1, 10);
    // The speed changes during the first pass of pattern 0, so its second pass runs at speed 4
    // from the first row.
    song.Cell(0, 20, 5) = {0, 0, 0, 15, 4};
    song.Cell(1, 50, 0) = {0, 0, 0, 15, 150};
    files.emplace_back("Amiga frequencies, speed and tempo", song);
  }
  {
    XmFileRecipe song;
    XmInstrumentRecipe a;
    a.samples = {MakeXmSample(128, 5, false, 2, 8, 64)};
    song.instruments = {a};
    song.orders = {0, 1, 0};
    song.AddPattern();
    song.AddPattern();
    Notes(song, 0, 16);
    // Rows 4 to 9 play four times in all, which adds 18 rows to the first pass of pattern 0.
    song.Cell(0, 4, 2) = {0, 0, 0, 14, 0x60};
    song.Cell(0, 9, 2) = {0, 0, 0, 14, 0x63};
    song.Cell(0, 20, 3) = {0, 0, 0, 14, 0xE2};
    // Breaks to row 12 of the next order. The second pass of pattern 0 thus begins beyond the loop
    // on rows 4 to 9 and doesn't repeat it, but still meets the delay on row 20.
    song.Cell(1, 30, 0) = {0, 0, 0, 13, 0x12};
    files.emplace_back("loop, delay and break", song);
  }
  {
    XmFileRecipe song;
    song.channels = 16;
    XmInstrumentRecipe a, b, c;
    a.samples = {MakeXmSample(1000, 6, true, 0, 0, 0)};
    b.samples = {MakeXmSample(64, 7, false, 1, 0, 64)};
    c.samples = {MakeXmSample(333, 8, true, 1, 22, 500)};
    song.instruments = {a, b, c};
    song.orders = {2, 0, 1, 2};
    song.AddPattern(16);
    song.AddPattern(100);
    song.AddPattern(64);
    for (size_t p = 0; p < 3; ++p) Notes(song, p, 8);
    song.Cell(1, 60, 7) = {0, 0, 0, 15, 0x60};
    // Pattern 2 comes first in the orders, so this speed of 2 already governs patterns 0 and 1.
    // The tempo of 0x60 (96) set in pattern 1 is the song's lowest and widens the tolerance to
    // about 27 ms.
    song.Cell(2, 10, 9) = {0, 0, 0, 15, 2};
    files.emplace_back("sixteen channels of many pattern lengths", song);
  }
  return files;
}

class TrackerComparisonTest : public TrackerTest {
 protected:
  // Opens one file and holds the module against its reference. The mod flag chooses the downcast,
  // so it must agree with the descriptor. A failed ASSERT leaves only this function, and the
  // calling loop goes on to the next song.
  void Compare(const CodecDescriptor* descriptor, const std::string& what, const std::vector<unsigned char>& bytes,
               const Reference& reference, bool mod) {
    SCOPED_TRACE(what);
    CodecInstance* codec = nullptr;
    TrackerModule* module = OpenModule(descriptor, bytes, kMeasure, &codec);
    ASSERT_NE(module, nullptr);
    std::vector<SoundResource*> sounds;
    std::vector<int64_t> starts, ends;
    std::vector<bool> loops;
    if (mod) {
      auto* m = static_cast<ModModule*>(module);
      for (ModSample& s : m->samples) {
        sounds.push_back(s.sound);
        loops.push_back(Loops(s.sound));
        starts.push_back(s.loopStart);
        ends.push_back(static_cast<int64_t>(s.loopStart) + s.loopLength);
      }
    } else {
      auto* x = static_cast<XmModule*>(module);
      for (int32_t i = 0; i < x->flatSampleCount; ++i) {
        const XmSample* s = x->flatSamples[i];
        sounds.push_back(s->sound);
        loops.push_back(Loops(s->sound));
        starts.push_back(s->loopStart);
        ends.push_back(static_cast<int64_t>(s->loopStart) + s->loopLength);
      }
    }
    // A MOD has 31 sample slots; the ones the file leaves empty hold nothing.
    ASSERT_GE(sounds.size(), reference.sampleBytes.size());
    for (size_t i = 0; i < sounds.size(); ++i) {
      const std::vector<unsigned char> mine = SoundBytes(sounds[i]);
      if (i >= reference.sampleBytes.size()) {
        EXPECT_TRUE(mine.empty()) << "sample " << i;
        continue;
      }
      EXPECT_EQ(mine, reference.sampleBytes[i]) << "sample " << i;
      EXPECT_EQ(loops[i], reference.loops[i]) << "sample " << i;
      // Loop points are compared only when both sides loop; if just one does, the check above has
      // already reported it.
      if (loops[i] && reference.loops[i]) {
        EXPECT_EQ(starts[i], reference.loopStarts[i]) << "sample " << i;
        EXPECT_EQ(ends[i], reference.loopEnds[i]) << "sample " << i;
      }
    }
    std::vector<int> orders(module->orders, module->orders + module->orderCount);
    EXPECT_EQ(orders, reference.orders);
    EXPECT_EQ(module->patternCount, reference.patterns);
    const double ours = codec->state.waveFormats->lengthSamples * 1000.0 / module->outputRate;
    // One tick lasts 2500 / tempo ms, so at tempo 125 the measured length may be off by 20 + 1 ms.
    const double tickMs = 2500.0 / reference.lowestTempo;
    EXPECT_NEAR(ours, reference.durationMs, tickMs + 1.0) << "ours " << ours << " ms";
  }
};

TEST_F(TrackerComparisonTest, ModFilesHoldWhatTheyWereBuiltFromAndPlayAsLongAsTheirRows) {
  for (const auto& [what, song] : ModFiles()) Compare(GetModCodecDescriptor(), what, song.Build(), ReferenceOf(song), true);
}

TEST_F(TrackerComparisonTest, XmFilesHoldWhatTheyWereBuiltFromAndPlayAsLongAsTheirRows) {
  for (const auto& [what, song] : XmFiles()) Compare(GetXmCodecDescriptor(), what, song.Build(), ReferenceOf(song), false);
}

}  // namespace
