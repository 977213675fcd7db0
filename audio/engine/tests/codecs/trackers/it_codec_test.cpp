/*
 * IT modules are described as recipes, built into bytes and opened through the IT codec; the tests
 * then check the loaded tables, what the player does on each tick, and the decoded sound. A recipe
 * has to be complete before it is opened, since the bytes are made at that moment. RunTicks
 * advances the player while a TraceRecorder collects entries with the tick, voice, flags, volume,
 * period and frequency. Most expectations are tick arithmetic: at speed 6, row n starts at tick
 * 6n. Sample decompression is also tested directly on blocks made by hand.
 */
#include "audio/engine/codecs/trackers/it_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/core/channel_pool.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/dsp/delay_line_echo_effect.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effects.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"
#include "audio/engine/tests/codecs/trackers/tracker_test_support.h"

namespace {

// The open mode for the tests that check lengthSamples, which needs the whole song to be walked
// while opening.
constexpr uint32_t kMeasure = 0x4000;
// File note 60 is C-5.
constexpr int kC5 = 60;
// A command's number is the place of its letter in the alphabet, counting A as 1.
constexpr int kCommandP = 16, kCommandQ = 17, kCommandR = 18, kCommandS = 19, kCommandT = 20, kCommandH = 8,
              kCommandJ = 10;
// Bits of the header flags. Without kLinear the song uses Amiga periods, and without kInstruments
// its cells name samples directly.
constexpr uint16_t kLinear = 0x08, kInstruments = 0x04, kOld = 0x10;

// A ramp that wraps at the signed 8-bit range: frame 0 is 11, frame 16 is 123 and frame 17, at
// 130, becomes -126. The recipe stores 16-bit values, so the narrowing has to happen here for
// comparisons to hold.
ItSampleRecipe Sample8(size_t frames, uint32_t c5 = 8363) {
  ItSampleRecipe s;
  s.c5Speed = c5;
  s.channels.emplace_back();
  for (size_t i = 0; i < frames; ++i) s.channels[0].push_back(static_cast<int16_t>(static_cast<int8_t>(i * 7 + 11)));
  return s;
}

// Sample mode, one 4-channel 64-row pattern, one 1000-frame sample.
ItFileRecipe Song(uint16_t flags = kLinear) {
  ItFileRecipe song;
  song.flags = flags;
  song.samples.push_back(Sample8(1000));
  song.AddPattern();
  return song;
}

// Instrument mode with one instrument playing sample 1.
ItFileRecipe InstrumentSong(ItInstrumentRecipe instrument) {
  ItFileRecipe song = Song(kLinear | kInstruments);
  song.instruments.push_back(instrument);
  return song;
}

// C-5 with instrument 1, counted from 1. A volume of -1 leaves the volume out of the cell, which
// differs from 0, a written volume of silence.
ItCellRecipe Note(int command = 0, int parameter = 0, int volume = -1) {
  ItCellRecipe cell;
  cell.note = kC5;
  cell.instrument = 1;
  cell.volume = volume;
  cell.command = command;
  cell.parameter = parameter;
  return cell;
}

// A repeatable walk: the same seed gives the same values. Fifteen in sixteen draws of the top bits
// give a step from -8 to 7, the rest a jump, so the compressed data has reason to change its bit
// width both ways.
std::vector<int16_t> Values(size_t frames, bool wide, uint32_t seed) {
  std::vector<int16_t> out;
  uint32_t x = seed;
  int32_t level = 0;
  for (size_t i = 0; i < frames; ++i) {
    x = x * 1664525u + 1013904223u;
    // Small steps mostly (narrow widths), a jump now and then (wide ones).
    const int32_t step = (x >> 28) == 0 ? static_cast<int32_t>(x >> 8) : static_cast<int32_t>((x >> 20) & 15) - 8;
    level += step;
    // Narrowed to the sample's own width, since an 8-bit sample can't give back more than that.
    out.push_back(wide ? static_cast<int16_t>(level) : static_cast<int16_t>(static_cast<int8_t>(level)));
  }
  return out;
}

class ItCodecTest : public TrackerTest {
 protected:
  // Gives null when the module can't be opened, so callers check it before use. The cast relies on
  // the IT descriptor making an ItModule.
  ItModule* It(const ItFileRecipe& song, uint32_t mode = 0, CodecInstance** codec = nullptr) {
    return static_cast<ItModule*>(OpenModule(GetItCodecDescriptor(), song.Build(), mode, codec));
  }
  // Takes bytes and not a recipe, so that a test can damage them after they are built.
  int32_t OpenResult(const std::vector<unsigned char>& bytes) {
    int32_t result = -1;
    Open(GetItCodecDescriptor(), bytes, 0, &result);
    return result;
  }
  // Returns the entries of channel 0 only. A module that didn't open gives an empty trace, which
  // is why callers test for that before looking at the front.
  std::vector<TraceEntry> TraceOf(const ItFileRecipe& song, int ticks, ItModule** out = nullptr) {
    ItModule* module = It(song);
    if (out != nullptr) *out = module;
    TraceRecorder trace;
    if (module != nullptr) RunTicks(module, &trace, ticks);
    return trace.Channel(0);
  }
  // Puts the cell at row 0 of channel 0. The default of 6 ticks at speed 6 covers exactly that
  // row; more ticks or a lower speed run on into empty rows.
  std::vector<TraceEntry> OneCell(ItCellRecipe cell, int ticks = 6, uint16_t flags = kLinear, int speed = 6) {
    ItFileRecipe song = Song(flags);
    song.speed = speed;
    song.Cell(0, 0, 0) = cell;
    return TraceOf(song, ticks);
  }
  // The first entry of the tick, or null if there is none. The pointer leads into the given trace,
  // so the trace must be kept in a variable for as long as the entry is used.
  static const TraceEntry* AtTick(const std::vector<TraceEntry>& trace, int tick) {
    for (const TraceEntry& e : trace)
      if (e.tick == tick) return &e;
    return nullptr;
  }
  // Null sounds and failed locks give an empty vector, which then fails the comparison with real
  // sample data.
  static std::vector<unsigned char> SoundBytes(SoundResource* sound) {
    std::vector<unsigned char> out;
    if (sound == nullptr) return out;
    uint32_t bytes = 0;
    sound->GetLength(&bytes, kAudioUnitSampleBytes);
    void* region = nullptr;
    uint32_t got = 0;
    if (sound->Lock(0, bytes, &region, nullptr, &got, nullptr) != kAudioOk) return out;
    // Copied while the lock is held, because the region is only lent until Unlock.
    out.assign(static_cast<unsigned char*>(region), static_cast<unsigned char*>(region) + got);
    sound->Unlock(region, nullptr, got, 0);
    return out;
  }
  // The values interleaved frame by frame, as the engine sound holds them.
  static std::vector<unsigned char> Interleaved(const ItSampleRecipe& s) {
    std::vector<unsigned char> out;
    for (size_t f = 0; f < s.Frames(); ++f)
      for (const std::vector<int16_t>& channel : s.channels) {
        const int16_t v = channel[f];
        if (s.Wide()) {
          // Low byte first whatever the machine's own order: -2 is 0xFFFE and becomes FE FF. The
          // unsigned cast keeps the sign out of the shift.
          out.push_back(static_cast<unsigned char>(static_cast<uint16_t>(v) & 0xFF));
          out.push_back(static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8));
        } else {
          out.push_back(static_cast<unsigned char>(static_cast<int8_t>(v)));
        }
      }
    return out;
  }
};

// ---- Decompression ---------------------------------------------------------------------------------

TEST_F(ItCodecTest, AHandBuiltCompressedBlockDecodesToItsDeltas) {
  // Width 9: values 5 and 0xFE (-2), then the change to width 4 (0x100 | 3), values 3 and -1 (0xF),
  // then the width-4 marker 8 with the 3-bit code 7 (8, not below 4, becomes 9).
  ItBitWriter bits;
  bits.Put(5, 9);
  bits.Put(0xFE, 9);
  // A width change is stored as the new width less one, hence 3 for width 4. It uses up bits but
  // produces no frame.
  bits.Put(0x103, 9);
  bits.Put(3, 4);
  bits.Put(0xF, 4);
  bits.Put(8, 4);
  bits.Put(7, 3);
  // Back at width 9, this is the fifth and last delta, 16.
  bits.Put(0x10, 9);
  // The block starts with its length in two bytes, low byte first. The 51 bits written fit in
  // seven bytes, so the high byte is 0.
  std::vector<unsigned char> block = {static_cast<unsigned char>(bits.Bytes().size()), 0};
  block.insert(block.end(), bits.Bytes().begin(), bits.Bytes().end());
  // No expected value is 99, so a frame that wasn't written is noticed.
  int8_t out[5] = {99, 99, 99, 99, 99};
  ItBitReader reader(block.data(), block.data() + block.size());
  ASSERT_EQ(ItDecompress8(&reader, out, 5, false, 1), kAudioOk);
  // Running sums of the deltas: 5, 5 - 2 = 3, 3 + 3 = 6, 6 - 1 = 5, 5 + 16 = 21.
  const int8_t expected[5] = {5, 3, 6, 5, 21};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expected[i]) << "frame " << i;

  // The later variant sums the sums: deltas 5, -2, 3, -1, 16 give 5, 8, 14, 19, 40.
  ItBitReader again(block.data(), block.data() + block.size());
  // A fresh reader is needed because the first one has moved past the block. Each output now adds
  // the plain result to the output before it: 5, 5 + 3 = 8, 8 + 6 = 14, 14 + 5 = 19, 19 + 21 = 40.
  ASSERT_EQ(ItDecompress8(&again, out, 5, true, 1), kAudioOk);
  const int8_t doubled[5] = {5, 8, 14, 19, 40};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], doubled[i]) << "frame " << i;
}

TEST_F(ItCodecTest, CompressedDataPastWhatWasReadIsRefused) {
  // The length says 40 bytes, but only three follow.
  const std::vector<unsigned char> shortBlock = {40, 0, 1, 2, 3};
  int8_t out[8];
  ItBitReader reader(shortBlock.data(), shortBlock.data() + shortBlock.size());
  EXPECT_EQ(ItDecompress8(&reader, out, 8, false, 1), kAudioUnsupported);
  int16_t wide[8];
  ItBitReader other(shortBlock.data(), shortBlock.data() + shortBlock.size());
  EXPECT_EQ(ItDecompress16(&other, wide, 8, false, 1), kAudioUnsupported);
  EXPECT_EQ(ItDecompress8(nullptr, out, 8, false, 1), kAudioInvalidArgument);

  // The same in a file: a compressed sample whose block claims more bytes than the file holds.
  ItFileRecipe song = Song();
  song.samples[0].flags = 8;
  std::vector<unsigned char> bytes = song.Build();
  // The sample data loses its last 20 bytes while the length written in its block stays the same.
  bytes.resize(bytes.size() - 20);
  EXPECT_EQ(OpenResult(bytes), kAudioUnsupported);
}

// Six files: both compressions, 8 and 16 bits, mono and stereo; the sounds hold the writer's values.
TEST_F(ItCodecTest, CompressedAndRawSamplesHoldTheWrittenValues) {
  // Bits of flags: 0x08 is compressed, 0x02 is 16 bits, 0x04 is stereo. In convert, bit 0 means
  // signed data and bit 2 the later compression, which takes effect only together with a
  // compatible version of 0x215.
  struct Case {
    uint8_t flags;
    uint8_t convert;
    uint16_t compatible;
  };
  const Case cases[] = {
      {0x08, 1, 0x214}, {0x08 | 0x02, 1, 0x214}, {0x08 | 0x04, 1, 0x214},
      {0x08, 5, 0x215}, {0x08 | 0x02, 5, 0x215}, {0x08 | 0x02 | 0x04, 5, 0x215},
      // Either condition alone is the earlier compression.
      {0x08, 5, 0x214}, {0x08 | 0x02, 1, 0x215},
      // Raw data: signed, unsigned and planar stereo.
      {0x00, 1, 0x214}, {0x02, 0, 0x214}, {0x04, 1, 0x214}, {0x02 | 0x04, 1, 0x214},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    ItFileRecipe song = Song();
    song.compatible = c.compatible;
    ItSampleRecipe s;
    s.flags = c.flags;
    s.convert = c.convert;
    s.c5Speed = 22050;
    // Both ends lie inside the 33545 frames (0x8000 + 777), so the loader has nothing to trim;
    // trimming has its own test.
    s.loopBegin = 100;
    s.loopEnd = 30000;
    s.flags |= 0x10;
    const bool wide = (c.flags & 2) != 0;
    const int channels = (c.flags & 4) != 0 ? 2 : 1;
    // Past one block of either width.
    for (int k = 0; k < channels; ++k) s.channels.push_back(Values(0x8000 + 777, wide, seed++));
    song.samples = {s};
    // 254 is an entry that is passed over and 255 ends the list. The passed-over entry still
    // counts, so three orders remain, and it adds nothing to the length.
    song.orders = {0, 254, 1, 255};
    song.speed = 4;
    song.tempo = 100;
    song.AddPattern(40, 4);
    CodecInstance* codec = nullptr;
    ItModule* module = It(song, kMeasure, &codec);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->orderCount, 3);
    EXPECT_EQ(module->orders[1], 254);
    // A plain walk: 64 + 40 rows of 4 ticks, each 48000 x 2.5 / 100 frames.
    EXPECT_NEAR(static_cast<double>(codec->state.waveFormats->lengthSamples), 104.0 * 4.0 * 1200.0, 1200.0);
    const ItSampleRecord& record = module->sampleRecords[0];
    // One comparison covers every form: compressed, unsigned or planar data must all end up as
    // signed, interleaved frames.
    EXPECT_EQ(SoundBytes(record.sound), Interleaved(s)) << "flags " << int{c.flags} << " convert " << int{c.convert}
                                                        << " compatible " << c.compatible;
    EXPECT_EQ(record.c5Speed, 22050);
    EXPECT_EQ(record.loopStart, 100);
    // The file's loop end is exclusive: 30000 - 100.
    EXPECT_EQ(record.loopLength, 29900);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(record.sound->GetLoopRange(&start, kAudioUnitSamples, &end, kAudioUnitSamples), kAudioOk);
    EXPECT_EQ(start, 100u);
    // The engine sound gives the last frame inside the loop, so its end is one less than the
    // file's.
    EXPECT_EQ(end, 29999u);
  }
}

// ---- Loader ----------------------------------------------------------------------------------------

TEST_F(ItCodecTest, SampleHeadersGiveLoopsAndSpeedsWithinTheSample) {
  ItFileRecipe song = Song();
  ItSampleRecipe equal = Sample8(500, 0);
  equal.flags = 0x10;
  // The loop flag is set, but the range is empty. The loader falls back to the whole sample and
  // doesn't refuse the file.
  equal.loopBegin = equal.loopEnd = 200;
  ItSampleRecipe beyond = Sample8(500);
  beyond.flags = 0x10;
  beyond.loopBegin = 100;
  beyond.loopEnd = 900;
  song.samples = {equal, beyond};
  song.Cell(0, 0, 0) = Note();
  ItModule* module = It(song);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->sampleRecords[0].loopStart, 0) << "loop begin = loop end: no loop";
  EXPECT_EQ(module->sampleRecords[0].loopLength, 500) << "over the whole length";
  EXPECT_EQ(module->sampleRecords[0].c5Speed, 8363) << "C5 speed 0";
  EXPECT_EQ(module->sampleRecords[1].loopStart, 100);
  // The end is brought back from 900 to 500, which leaves 500 - 100 frames.
  EXPECT_EQ(module->sampleRecords[1].loopLength, 400) << "a loop past the sample ends with it";
  TraceRecorder trace;
  RunTicks(module, &trace, 1);
  ASSERT_FALSE(trace.Channel(0).empty());
  EXPECT_EQ(trace.Channel(0)[0].frequency, 8363) << "C-5 of a C5 speed of 0 plays at 8363 Hz";

  // Unlike an empty loop or one that ends too late, a reversed loop isn't repaired: the whole file
  // is refused.
  ItFileRecipe negative = Song();
  negative.samples[0].flags = 0x10;
  negative.samples[0].loopBegin = 300;
  negative.samples[0].loopEnd = 100;
  EXPECT_EQ(OpenResult(negative.Build()), kAudioUnsupported) << "a loop ending before its start";
}

TEST_F(ItCodecTest, AnOrderListOfOnlyTheEndMarkOpensAndRendersNothing) {
  ItFileRecipe song = Song();
  song.orders = {255, 255, 255};
  song.Cell(0, 0, 0) = Note();
  CodecInstance* codec = nullptr;
  ItModule* module = It(song, kMeasure, &codec);
  ASSERT_NE(module, nullptr);
  // The count is 1 although no order can be played, so code that uses the count must also look at
  // playing.
  EXPECT_EQ(module->orderCount, 1);
  EXPECT_EQ(module->playing, 0);
  EXPECT_EQ(codec->state.waveFormats->lengthSamples, 0u);
  // Filled with 7 so that the zeros found afterwards must have been written by Read.
  std::vector<int16_t> out(4800 * 2, 7);
  uint32_t got = 0;
  ASSERT_EQ(codec->Read(out.data(), 4800 * 4, &got), kAudioOk);
  // A song with nothing to play still fills the whole request: 4800 frames of two 16-bit channels,
  // 4 bytes a frame.
  EXPECT_EQ(got, 4800u * 4u);
  for (int16_t v : out) ASSERT_EQ(v, 0);
}

TEST_F(ItCodecTest, PatternsUnpackWithRememberedMasksAndEmptyOnes) {
  ItFileRecipe song = Song();
  song.orders = {0, 1, 2, 255};
  song.AddPattern(32, 4).offsetZero = true;
  // The reference is taken after the last pattern is added, since adding another could move the
  // patterns in memory.
  ItPatternRecipe& third = song.AddPattern(3, 4);
  third.noTerminators = true;
  // Row r fills only channel r % 4, so the other channels must come back empty. Row 4, for
  // example, puts note 24, instrument 1, volume 32 and command 4 with 0x0F in channel 0. There the
  // note varies while the other fields repeat, which exercises values remembered from earlier
  // rows.
  for (int r = 0; r < 64; ++r) {
    song.Cell(0, r, r % 4) = {r % 3 == 0 ? kC5 : 20 + r % 5, 1, r % 2 == 0 ? 32 : -1, r % 4 == 0 ? 4 : 0, r % 4 == 0 ? 0x0F : 0};
  }
  song.Cell(2, 2, 1) = Note(19, 0xB0);
  CodecInstance* codec = nullptr;
  ItModule* module = It(song, kMeasure, &codec);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->patterns[1].rows, 64) << "a pattern offset of 0 is 64 empty rows";
  // 64 + 64 + 3 rows at speed 6, 960 frames a tick.
  EXPECT_EQ(codec->state.waveFormats->lengthSamples, (64u + 64u + 3u) * 6u * 960u);
  // Row by row the cells come back as written.
  module->RestartPatternData();
  for (int r = 0; r < 64; ++r) {
    ASSERT_EQ(module->UnpackRow(), kAudioOk);
    for (int c = 0; c < 4; ++c) {
      const ItCellRecipe& want = song.Cell(0, r, c);
      const uint8_t* cell = module->Cell(c);
      // Unpacked notes and volumes are stored plus one, so that 0 can mean none: file note 60 is
      // held as 61 and volume 32 as 33. Instrument, command and parameter are kept as written.
      ASSERT_EQ(cell[0], want.note >= 0 ? want.note + 1 : 0) << r << " " << c;
      ASSERT_EQ(cell[1], want.instrument) << r;
      ASSERT_EQ(cell[2], want.volume >= 0 ? want.volume + 1 : 0) << r;
      ASSERT_EQ(cell[3], want.command) << r;
      ASSERT_EQ(cell[4], want.parameter) << r;
    }
  }
}

TEST_F(ItCodecTest, PlugInChunksAreMatchedOrSkipped) {
  auto chunk = [](const char* tag, const char* library, uint32_t parameters, uint32_t size) {
    std::vector<unsigned char> out(tag, tag + 4);
    ItFileRecipe::Put32(out, size);
    std::vector<unsigned char> body(size, 0);
    // The library name at 64 and the size word at 128 need a body of 132 bytes. A shorter one
    // stays all zeros and tests the length check alone.
    if (size >= 132) {
      std::memcpy(body.data() + 64, library, std::strlen(library));
      for (int i = 0; i < 4; ++i) body[128 + static_cast<size_t>(i)] = static_cast<unsigned char>(parameters >> (8 * i));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool slot;
  };
  std::vector<Case> cases;
  cases.push_back({"slot 50", chunk("FX50", kItPluginNameHall, 24, 132 + 24), false});
  cases.push_back({"shorter than 132", chunk("FX01", kItPluginNameHall, 24, 100), false});
  cases.push_back({"an unknown library", chunk("FX02", "Elsewhere", 24, 132 + 24), false});
  cases.push_back({"a known library", chunk("FX03", kItPluginNameChorale, 32, 132 + 32), true});
  for (Case& c : cases) {
    ItFileRecipe song = Song();
    // A chunk of 8 bytes with two words, which assign plug-in 4 to channel 0 and none to channel
    // 1. It follows the chunk under test, so it is found only if that one was stepped over by its
    // exact size.
    std::vector<unsigned char> channelPlugins = {'C', 'H', 'F', 'X', 8, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    song.chunks = c.bytes;
    song.chunks.insert(song.chunks.end(), channelPlugins.begin(), channelPlugins.end());
    ItModule* module = It(song);
    ASSERT_NE(module, nullptr) << c.what;
    bool any = false;
    for (ItPluginSlot* slot : module->pluginSlots) any = any || slot != nullptr;
    EXPECT_EQ(any, c.slot) << c.what;
    EXPECT_EQ(module->channelPlugins[0], 4u) << c.what << ": the chunks after it are still read";
  }
}

TEST_F(ItCodecTest, LimitsTheTablesCannotHoldAreRefused) {
  ItFileRecipe orders = Song();
  // Each limit is passed in an otherwise valid song, so the refusal can only come from that one
  // count.
  orders.orders.assign(300, 0);
  EXPECT_EQ(OpenResult(orders.Build()), kAudioUnsupported);
  ItFileRecipe rows = Song();
  rows.patterns[0] = ItPatternRecipe{};
  rows.patterns[0].rows = 300;
  rows.patterns[0].cells.resize(300 * 4);
  EXPECT_EQ(OpenResult(rows.Build()), kAudioUnsupported);
  ItInstrumentRecipe many;
  many.volume.nodes = {{64, 0}, {0, 10}};
  // The envelope claims 26 nodes while the recipe supplies two.
  many.volume.countOverride = 26;
  EXPECT_EQ(OpenResult(InstrumentSong(many).Build()), kAudioUnsupported);
  ItFileRecipe signature = Song();
  std::vector<unsigned char> bytes = signature.Build();
  bytes[0] = 'X';
  EXPECT_EQ(OpenResult(bytes), kAudioUnsupported);

  // Loop and sustain nodes past the envelope are held at its last node.
  ItInstrumentRecipe held;
  // On, loop and sustain together, so that both pairs of nodes are in use.
  held.volume.flags = 0x07;
  held.volume.nodes = {{64, 0}, {32, 4}};
  held.volume.loopBegin = 9;
  held.volume.loopEnd = 30;
  held.volume.sustainBegin = 40;
  held.volume.sustainEnd = 50;
  ItModule* module = It(InstrumentSong(held));
  ASSERT_NE(module, nullptr);
  const ItEnvelope& envelope = module->instruments[0].volumeEnvelope;
  // Two nodes make 1 the last index, so 30, 9 and 50 all come down to 1. The flags stay set: the
  // loops are shortened to one node, not switched off.
  EXPECT_EQ(envelope.loopEnd, 1);
  EXPECT_EQ(envelope.loopBegin, 1);
  EXPECT_EQ(envelope.sustainEnd, 1);
  EXPECT_EQ(envelope.flags, kItEnvelopeOn | kItEnvelopeLoop | kItEnvelopeSustain);
}

// ---- Commands ----------------------------------------------------------------------------------------

TEST_F(ItCodecTest, NoteDelaysCutsAndRetriggers) {
  const std::vector<TraceEntry> d0 = OneCell(Note(kCommandS, 0xD0), 6);
  const std::vector<TraceEntry> d1 = OneCell(Note(kCommandS, 0xD1), 6);
  ASSERT_FALSE(d0.empty());
  // A delay of 0 acts as a delay of 1, which is why both traces must have entries on the same
  // ticks.
  EXPECT_EQ(d0.front().tick, 1) << "SD0 skips tick 0";
  EXPECT_NE(d0.front().flags & StartNote, 0);
  ASSERT_EQ(d0.size(), d1.size());
  for (size_t i = 0; i < d0.size(); ++i) EXPECT_EQ(d0[i].tick, d1[i].tick);

  // A row at speed 3 has ticks 0 to 2, so tick 5 isn't reached and the note is lost. The six ticks
  // cover the next row too, to show that the delay isn't carried over.
  for (const TraceEntry& e : OneCell(Note(kCommandS, 0xD5), 6, kLinear, 3))
    EXPECT_EQ(e.flags & StartNote, 0) << "SD5 at speed 3 never triggers (tick " << e.tick << ")";

  // As with the delay, a cut of 0 counts as 1: the note sounds for one tick first.
  const std::vector<TraceEntry> cut = OneCell(Note(kCommandS, 0xC0), 3);
  const TraceEntry* tick0 = AtTick(cut, 0);
  const TraceEntry* tick1 = AtTick(cut, 1);
  ASSERT_NE(tick0, nullptr);
  EXPECT_EQ(tick0->flags & StopVoice, 0) << "no cut on tick 0";
  ASSERT_NE(tick1, nullptr);
  EXPECT_NE(tick1->flags & StopVoice, 0) << "SC0 cuts on tick 1";
  EXPECT_EQ(tick1->volume, 0);

  // The low digit 1 retriggers on each tick after the first, and the high digit picks the volume
  // change. The note is started again even when that change leaves it at volume 0.
  const std::vector<TraceEntry> silence = OneCell(Note(kCommandQ, 0x61), 3);
  ASSERT_NE(AtTick(silence, 1), nullptr);
  EXPECT_EQ(AtTick(silence, 0)->volume, 64);
  EXPECT_EQ(AtTick(silence, 1)->volume, 0) << "Q kind 6 silences";
  EXPECT_NE(AtTick(silence, 1)->flags & StartNote, 0);
  const std::vector<TraceEntry> same = OneCell(Note(kCommandQ, 0xE1), 3);
  ASSERT_NE(AtTick(same, 2), nullptr);
  EXPECT_EQ(AtTick(same, 1)->volume, 64) << "Q kind 14 leaves the volume";
  EXPECT_EQ(AtTick(same, 2)->volume, 64);
}

TEST_F(ItCodecTest, TempoSlidesActOnEveryTickAndPanSlidesOnTickZero) {
  ItFileRecipe song = Song();
  // The high digit 1 slides up and the low digit is the step. Tick 0 counts too, so the tempo goes
  // from 125 to 127 after the first tick and to 137 after the sixth.
  song.Cell(0, 0, 0) = Note(kCommandT, 0x12);
  // Pan starts in the middle at 32. An F in one digit makes the slide a fine one that acts once,
  // by the other digit: 32 - 2 = 30 here and 32 + 3 = 35 on the next channel.
  song.Cell(0, 0, 1) = Note(kCommandP, 0x2F);
  song.Cell(0, 0, 2) = Note(kCommandP, 0xF3);
  ItModule* module = It(song);
  ASSERT_NE(module, nullptr);
  TraceRecorder trace;
  for (int t = 0; t < 6; ++t) {
    // One tick at a time, because tempo and pan are read from the module itself, which holds only
    // the latest state.
    RunTicks(module, &trace, 1);
    EXPECT_EQ(module->tempo, 125 + 2 * (t + 1)) << "T12 raises the tempo by 2 on tick " << t;
    EXPECT_EQ(module->channels[1]->pan, 30) << "P2F: 2 to the left at tick 0 only";
    EXPECT_EQ(module->channels[2]->pan, 35) << "PF3: 3 to the right at tick 0 only";
  }
}

TEST_F(ItCodecTest, ArpeggioAddsNothingOnTickZero) {
  const std::vector<TraceEntry> trace = OneCell(Note(kCommandJ, 0x37), 4);
  ASSERT_NE(AtTick(trace, 3), nullptr);
  EXPECT_EQ(AtTick(trace, 0)->period, 3840);
  // A semitone is 64 period units in linear mode, and a smaller period is a higher pitch. 0x37
  // gives 3840 - 192 = 3648, then 3840 - 448 = 3392, and tick 3 starts the cycle again.
  EXPECT_EQ(AtTick(trace, 1)->period, 3840 - 3 * 64);
  EXPECT_EQ(AtTick(trace, 2)->period, 3840 - 7 * 64);
  EXPECT_EQ(AtTick(trace, 3)->period, 3840);
}

TEST_F(ItCodecTest, TremoloOffsetStaysAfterTheLastTremoloRow) {
  ItFileRecipe song = Song();
  song.Cell(0, 0, 0) = Note(kCommandR, 0x48, 32);
  song.Cell(0, 1, 0).command = kCommandR;
  song.Cell(0, 1, 0).parameter = 0x48;
  // Two rows of six ticks, plus tick 12, the first tick of the row without the command.
  const std::vector<TraceEntry> trace = TraceOf(song, 13);
  const TraceEntry* last = AtTick(trace, 11);
  const TraceEntry* after = AtTick(trace, 12);
  ASSERT_NE(last, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(last->volume, 32) << "the tremolo moved the volume";
  EXPECT_EQ(after->volume, last->volume) << "the row without R keeps the last offset";
}

// ---- Pitch ----------------------------------------------------------------------------------------

TEST_F(ItCodecTest, LinearAndAmigaPitch) {
  const std::vector<TraceEntry> linear = OneCell(Note(), 1);
  ASSERT_FALSE(linear.empty());
  EXPECT_EQ(linear[0].period, 3840);
  EXPECT_EQ(linear[0].frequency, 8363);

  // With no flags set, the song uses Amiga periods.
  ItFileRecipe amiga = Song(0);
  amiga.samples[0].c5Speed = 16726;
  amiga.Cell(0, 0, 0) = Note();
  const std::vector<TraceEntry> trace = TraceOf(amiga, 1);
  ASSERT_FALSE(trace.empty());
  // The C5 speed is twice 8363, so the period halves to 856. The frequency is then 14317056 / 856,
  // cut to 16725, not quite the 16726 of the sample.
  EXPECT_EQ(trace[0].period, 1712 * 8363 / 16726);
  EXPECT_EQ(trace[0].frequency, 14317056 / trace[0].period);

  ItFileRecipe upper = Song();
  upper.samples[0].c5Speed = 16726;
  upper.Cell(0, 0, 0) = Note();
  const std::vector<TraceEntry> octave = TraceOf(upper, 1);
  ASSERT_FALSE(octave.empty());
  // Twice the C5 speed is one octave: 12 semitones of 64 units, which gives 3072. The frequency
  // may be off by one through integer rounding.
  EXPECT_EQ(octave[0].period, 3840 - 768);
  EXPECT_NEAR(octave[0].frequency, 16726, 1);
}

TEST_F(ItCodecTest, OldEffectsVibrateFromTickOneTwiceAsDeep) {
  const std::vector<TraceEntry> normal = OneCell(Note(kCommandH, 0x88), 3);
  const std::vector<TraceEntry> old = OneCell(Note(kCommandH, 0x88), 3, kLinear | kOld);
  ASSERT_NE(AtTick(normal, 1), nullptr);
  ASSERT_NE(AtTick(old, 2), nullptr);
  EXPECT_EQ(AtTick(old, 0)->period, 3840) << "old effects: nothing on tick 0";
  EXPECT_EQ(AtTick(old, 1)->period, 3840) << "the first step is at the wave's zero";
  const int normalDepth = AtTick(normal, 1)->period - 3840;
  EXPECT_NE(normalDepth, 0);
  // Old effects begin a tick later, so their tick 2 is at the same point of the wave as tick 1 of
  // the normal mode. Comparing equal ticks would mix up the delay and the depth.
  EXPECT_EQ(AtTick(old, 2)->period - 3840, 2 * normalDepth);
}

// ---- Envelopes and new-note actions ---------------------------------------------------------------

TEST_F(ItCodecTest, ASustainLoopHoldsUntilKeyOff) {
  ItInstrumentRecipe instrument;
  instrument.volume.flags = 0x05;  // on, sustain loop
  instrument.volume.nodes = {{64, 0}, {32, 4}, {0, 8}};
  // Sustaining from node 1 to node 1 turns the loop into a hold at that node's value.
  instrument.volume.sustainBegin = instrument.volume.sustainEnd = 1;
  ItFileRecipe song = InstrumentSong(instrument);
  song.Cell(0, 0, 0) = Note();
  ItCellRecipe off;
  // 255 is the key off. It is placed in row 3, which starts at tick 18, so the 18 ticks run below
  // stop just before it.
  off.note = 255;
  song.Cell(0, 3, 0) = off;
  ItModule* module = It(song);
  ASSERT_NE(module, nullptr);
  TraceRecorder trace;
  RunTicks(module, &trace, 18);
  MusicVoice* voice = module->channels[0]->FirstVoice();
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->volumeEnvelope.current, 32) << "held at the sustain node";
  EXPECT_EQ(voice->volumeEnvelope.done, 0);
  // From node 1 at position 4 to the end at 8 takes four ticks, so 12 more leave room for the
  // voice to stop.
  RunTicks(module, &trace, 12);
  bool stopped = false;
  for (const TraceEntry& e : trace.Channel(0)) stopped = stopped || (e.flags & StopVoice) != 0;
  EXPECT_TRUE(stopped) << "after key off the envelope runs to 0 and the voice stops";
}

TEST_F(ItCodecTest, FadeoutOfZeroNeverEndsAndOfFullScaleEndsAtOnce) {
  // Zero means no fading, 1024 removes the full level in one step, and 2000 shows that a larger
  // value does the same without wrapping.
  for (const uint16_t fadeout : {uint16_t{0}, uint16_t{1024}, uint16_t{2000}}) {
    ItInstrumentRecipe instrument;
    instrument.fadeout = fadeout;
    ItFileRecipe song = InstrumentSong(instrument);
    song.Cell(0, 0, 0) = Note();
    ItCellRecipe off;
    off.note = 255;
    // The key off starts the fade. In row 1 it comes at tick 6, which is where the stop is
    // expected.
    song.Cell(0, 1, 0) = off;
    const std::vector<TraceEntry> trace = TraceOf(song, 60);
    int stopTick = -1;
    for (const TraceEntry& e : trace)
      if (stopTick < 0 && (e.flags & StopVoice) != 0) stopTick = e.tick;
    if (fadeout == 0) EXPECT_EQ(stopTick, -1) << "fadeout 0 never ends";
    else EXPECT_EQ(stopTick, 6) << "fadeout " << fadeout << " stops on the first fading tick";
  }
}

TEST_F(ItCodecTest, ContinueWithASilentChannelStopsTheOldVoice) {
  for (const int volume : {0, 40}) {
    ItInstrumentRecipe instrument;
    // Action 1 lets the old voice continue in the background when a new note comes.
    instrument.newNoteAction = 1;
    ItFileRecipe song = InstrumentSong(instrument);
    song.Cell(0, 0, 0) = Note(0, 0, volume);
    ItCellRecipe next;
    // Only a note is set, with no instrument and no volume, so the two runs differ solely in the
    // volume of the first note.
    next.note = kC5 + 5;
    song.Cell(0, 1, 0) = next;
    const std::vector<TraceEntry> trace = TraceOf(song, 7);
    const int first = trace.empty() ? -1 : trace.front().voice;
    bool oldStopped = false, background = false;
    for (const TraceEntry& e : trace) {
      // Tick 6 starts row 1, where the second note arrives. Only the first note's voice matters
      // there; the new voice has entries on the same tick.
      if (e.tick != 6 || e.voice != first) continue;
      oldStopped = oldStopped || (e.flags & StopVoice) != 0;
      background = background || e.background != 0;
    }
    EXPECT_TRUE(background) << volume;
    EXPECT_EQ(oldStopped, volume == 0) << "note volume " << volume;
  }
}

}  // namespace

namespace {

TEST_F(ItCodecTest, FilteredInstrumentsPlayThroughAFilterUnitPerRealVoice) {
  ItInstrumentRecipe instrument;
  // Bit 7 switches the value on and the low seven bits hold it, so the cutoff is 40 and the
  // resonance 30.
  instrument.cutoff = 0x80 | 40;
  instrument.resonance = 0x80 | 30;
  ItFileRecipe song = InstrumentSong(instrument);
  song.Cell(0, 0, 0) = Note();
  CodecInstance* codec = nullptr;
  ItModule* module = It(song, 0, &codec);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(module->filterUnits, nullptr);
  EXPECT_EQ(module->realVoiceCount, 128);
  TraceRecorder trace;
  RunTicks(module, &trace, 2);
  MusicVoice* voice = module->channels[0]->FirstVoice();
  ASSERT_NE(voice, nullptr);
  // Filter units are indexed by real voice and not by channel, so the voice's current number has
  // to be looked up first.
  const int32_t real = module->CurrentRealVoice(voice);
  ASSERT_GE(real, 0);
  float cutoff = 0.0f, resonance = 0.0f;
  ASSERT_EQ(module->filterUnits[real]->GetParameterFloat(0, &cutoff, nullptr, 0), kAudioOk);
  ASSERT_EQ(module->filterUnits[real]->GetParameterFloat(1, &resonance, nullptr, 0), kAudioOk);
  // 110 x 2^(40 x 512 / (24 x 512) + 0.25) Hz.
  EXPECT_NEAR(cutoff, 110.0 * std::exp2(40.0 / 24.0 + 0.25), 1.0);
  EXPECT_GT(resonance, 0.0f);
  std::vector<int16_t> out(4800 * 2);
  uint32_t got = 0;
  EXPECT_EQ(codec->Read(out.data(), 4800 * 4, &got), kAudioOk);
  int loud = 0;
  // Counting samples over 100 separates a sounding note from near silence without fixing exact
  // output values.
  for (int16_t v : out) loud += std::abs(v) > 100 ? 1 : 0;
  EXPECT_GT(loud, 100) << "the filtered note is heard";
  // The note's tail sits in its filter until the voice stops: the next note starts from silence.
  auto historyHeld = [&] {
    const auto* state = EffectPluginState<ResonantLowPassState>(module->filterUnits[real]->Handle());
    bool held = false;
    for (const auto& channel : state->outputHistory) held = held || channel[0] != 0.0f || channel[1] != 0.0f;
    return held;
  };
  // Checked before the stop as well; otherwise the empty history afterwards would prove nothing.
  EXPECT_TRUE(historyHeld());
  module->StopAllVoices();
  EXPECT_FALSE(historyHeld());
}

}  // namespace

namespace {

TEST_F(ItCodecTest, TheMessageIsPublishedWithLineFeeds) {
  ItFileRecipe song = Song();
  // The file separates lines with carriage returns, and the published tag has line feeds in their
  // place.
  song.message = "first\rsecond";
  CodecInstance* codec = nullptr;
  ASSERT_NE(It(song, 0, &codec), nullptr);
  ASSERT_NE(codec->tags, nullptr);
  TagRecord tag{};
  ASSERT_EQ(codec->tags->Get("Song message", 0, &tag), kAudioOk);
  // Twelve characters are compared below, so a shorter tag has to end the test before memcmp reads
  // past it.
  ASSERT_GE(tag.length, 12u);
  const bool found = std::memcmp(tag.data, "first\nsecond", 12) == 0;
  EXPECT_TRUE(found);
}

}  // namespace

namespace {

TEST_F(ItCodecTest, DuplicateChecksActOnTheMatchingVoices) {
  struct Case {
    uint8_t type, action;
    int secondNote;
    bool stops;
  };
  // Type 1 matches the same note, type 2 the same sample and type 3 the same instrument; action 0
  // cuts the match. A note two semitones higher is therefore no duplicate for type 1 but is one
  // for the others.
  const Case cases[] = {{1, 0, kC5, true}, {1, 0, kC5 + 2, false}, {2, 0, kC5 + 2, true}, {3, 0, kC5 + 2, true}};
  for (const Case& c : cases) {
    ItInstrumentRecipe instrument;
    // The old voice would otherwise play on in the background, so a stop on tick 6 can only come
    // from the duplicate check.
    instrument.newNoteAction = 1;
    instrument.duplicateType = c.type;
    instrument.duplicateAction = c.action;
    ItFileRecipe song = InstrumentSong(instrument);
    song.Cell(0, 0, 0) = Note();
    ItCellRecipe again = Note();
    again.note = c.secondNote;
    song.Cell(0, 1, 0) = again;
    const std::vector<TraceEntry> trace = TraceOf(song, 7);
    const int first = trace.empty() ? -1 : trace.front().voice;
    bool stopped = false;
    for (const TraceEntry& e : trace) stopped = stopped || (e.tick == 6 && e.voice == first && (e.flags & StopVoice) != 0);
    EXPECT_EQ(stopped, c.stops) << "type " << int{c.type} << " note " << c.secondNote;
  }
}

TEST_F(ItCodecTest, NotesAboveTheKeyboardAreNoNotes) {
  ItFileRecipe song = Song();
  ItCellRecipe high = Note();
  high.note = 200;
  song.Cell(0, 0, 0) = high;
  ItModule* module = It(song);
  ASSERT_NE(module, nullptr);
  module->RestartPatternData();
  ASSERT_EQ(module->UnpackRow(), kAudioOk);
  // Without the limit the cell would hold 201, the note plus one.
  EXPECT_EQ(module->Cell(0)[0], 0);
  EXPECT_EQ(module->Cell(0)[1], 1) << "the rest of the cell stays";
}

}  // namespace

namespace {

// A plug-in chunk for a slot: the library name, the flags and routing words, the parameters.
std::vector<unsigned char> PluginChunk(int slot, const char* library, uint32_t flags, uint32_t routing,
                                       const std::vector<float>& parameters) {
  // The slot is two decimal digits, so slot 0 is written FX00.
  std::vector<unsigned char> out = {'F', 'X', static_cast<unsigned char>('0' + slot / 10),
                                    static_cast<unsigned char>('0' + slot % 10)};
  // A fixed part of 132 bytes, then four for each parameter: six parameters make 156.
  const uint32_t size = 132 + static_cast<uint32_t>(parameters.size() * 4);
  ItFileRecipe::Put32(out, size);
  std::vector<unsigned char> body(size, 0);
  ItFileRecipe::Set32(body, 8, flags);
  ItFileRecipe::Set32(body, 12, routing);
  std::memcpy(body.data() + 64, library, std::strlen(library));
  ItFileRecipe::Set32(body, 128, static_cast<uint32_t>(parameters.size() * 4));
  for (size_t k = 0; k < parameters.size(); ++k) {
    // Copies the bits of the float unchanged; a cast would turn 0.1 into 0.
    uint32_t bits = 0;
    std::memcpy(&bits, &parameters[k], 4);
    ItFileRecipe::Set32(body, 132 + 4 * k, bits);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST_F(ItCodecTest, PlugInsSitBetweenTheModuleAndItsOutputOrTakeChannels) {
  // An engine effect of the first library's kind: the five-parameter echo stands in for it.
  static EffectDescriptor stand = *GetDelayLineEchoEffectDescriptor();
  // The kind is changed on a copy, so the engine's own echo descriptor stays as it is. Being
  // static, the copy also outlives the registration.
  stand.effectType = kItPluginKindHall;
  ASSERT_EQ(engine_->plugins->RegisterEffect(&stand, nullptr), kAudioOk);
  ItFileRecipe song = Song();
  const std::vector<float> parameters = {0.1f, 0.0005f, 0.005f, 0.01f, 1.0f, 0.0f};
  // Flag 1 makes slot 0 a master insert. The second chunk has flags 0, so slot 1 becomes an effect
  // that channels can be sent to.
  song.chunks = PluginChunk(0, kItPluginNameHall, 1, 0, parameters);
  const std::vector<unsigned char> second = PluginChunk(1, kItPluginNameHall, 0, 0, parameters);
  song.chunks.insert(song.chunks.end(), second.begin(), second.end());
  // One word, for channel 0: slot 2 counting from 1, which is pluginSlots[1]. Channel 1 gets no
  // entry and plays without a plug-in.
  const std::vector<unsigned char> assign = {'C', 'H', 'F', 'X', 4, 0, 0, 0, 2, 0, 0, 0};
  song.chunks.insert(song.chunks.end(), assign.begin(), assign.end());
  song.Cell(0, 0, 0) = Note();
  song.Cell(0, 0, 1) = Note();
  CodecInstance* codec = nullptr;
  ItModule* module = It(song, 0, &codec);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(module->pluginSlots[0], nullptr);
  ASSERT_NE(module->pluginSlots[1], nullptr);
  EffectUnit* insert = module->pluginSlots[0]->unit;
  EffectUnit* send = module->pluginSlots[1]->unit;
  ASSERT_NE(insert, nullptr);
  ASSERT_NE(send, nullptr);
  ASSERT_NE(module->musicUnit, nullptr);
  EXPECT_EQ(module->OutputUnit(), module->musicUnit);
  float delay = 0.0f;
  ASSERT_EQ(insert->GetParameterFloat(0, &delay, nullptr, 0), kAudioOk);
  EXPECT_NEAR(delay, 100.0f, 0.01f) << "p1 x K1";
  EffectUnit* input = nullptr;
  Connection* connection = nullptr;
  // The chain is followed backwards from the output: the music unit takes the insert, and the
  // insert takes the module unit.
  ASSERT_EQ(module->musicUnit->GetInput(0, &input, &connection, true), kAudioOk);
  EXPECT_EQ(input, insert) << "the master insert feeds the output";
  ASSERT_EQ(insert->GetInput(0, &input, &connection, true), kAudioOk);
  EXPECT_EQ(input, module->moduleUnit) << "and takes the module unit";
  int32_t inputs = 0;
  // The module unit may have other inputs beside the plug-in, so all of them are searched and no
  // position is assumed.
  ASSERT_EQ(module->moduleUnit->GetInputCount(&inputs, true), kAudioOk);
  bool sendFeedsModule = false;
  for (int32_t i = 0; i < inputs; ++i)
    if (module->moduleUnit->GetInput(i, &input, &connection, true) == kAudioOk && input == send) sendFeedsModule = true;
  EXPECT_TRUE(sendFeedsModule) << "the other slot feeds the module unit";
  TraceRecorder trace;
  // Voices exist only once row 0 has been played, so their targets can't be checked before the
  // first tick.
  RunTicks(module, &trace, 1);
  MusicVoice* assigned = module->channels[0]->FirstVoice();
  MusicVoice* plain = module->channels[1]->FirstVoice();
  ASSERT_NE(assigned, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(module->voicePool->Channel(module->CurrentRealVoice(assigned))->target, send)
      << "channel 0 is assigned slot 2 (1-based)";
  EXPECT_EQ(module->voicePool->Channel(module->CurrentRealVoice(plain))->target, module->moduleUnit);
  std::vector<int16_t> out(4800 * 2);
  uint32_t got = 0;
  ASSERT_EQ(codec->Read(out.data(), 4800 * 4, &got), kAudioOk);
  int loud = 0;
  for (int16_t v : out) loud += std::abs(v) > 100 ? 1 : 0;
  EXPECT_GT(loud, 100) << "the notes reach the output through the plug-ins";
}

}  // namespace
