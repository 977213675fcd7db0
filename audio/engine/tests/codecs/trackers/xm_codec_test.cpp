/*
 * Builds small XM songs in memory, opens them through the codec descriptor and checks the loaded
 * module, the trace of channel 0 or the rendered audio. Song() is the usual starting point: a test
 * edits its recipe, and Build() turns the recipe into file bytes, so edits have to come before the
 * open. Xm opens a recipe, TraceOf also runs it for a number of ticks, and OneCell reduces that to
 * a single cell on row 0. The expected numbers rest on six ticks a row and 960 output frames a
 * tick, so tick 6 is the first tick of row 1.
 */
#include "audio/engine/codecs/trackers/xm_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/codecs/trackers/tracker_module_channel.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"
#include "audio/engine/tests/codecs/trackers/tracker_test_support.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"
#include "foundation/tests/report_capture.h"

namespace {

// Open mode that Length passes so that lengthSamples comes from running through the song; the
// other tests open with mode 0.
constexpr uint32_t kMeasure = 0x4000;
// C-4: real note 48, linear period (120 - 48) x 64 = 4608, 8363 Hz.
constexpr int kC4 = 49;
constexpr int32_t kC4Period = 4608;

// The value i * 7 + 11 is cut to 8 bits and so wraps into a sawtooth: frame 16 gives 123, frame 17
// gives 130, stored as -126. The wave is loud enough for Loud to tell it from silence.
XmSampleRecipe Sample8(size_t frames, uint8_t volume = 64) {
  XmSampleRecipe s;
  s.name = "wave";
  s.volume = volume;
  for (size_t i = 0; i < frames; ++i) s.data.push_back(static_cast<int16_t>(static_cast<int8_t>(i * 7 + 11)));
  return s;
}

XmInstrumentRecipe Instrument(XmSampleRecipe sample) {
  XmInstrumentRecipe instrument;
  instrument.name = "instrument";
  instrument.samples.push_back(std::move(sample));
  return instrument;
}

// Four channels, one 64-row pattern, one instrument with one 1000-frame 8-bit sample.
XmFileRecipe Song() {
  XmFileRecipe song;
  song.instruments.push_back(Instrument(Sample8(1000)));
  song.AddPattern();
  return song;
}

// Linear frequency of a period.
int32_t Linear(int32_t period) { return static_cast<int32_t>(8363.0 * std::exp2((4608.0 - period) / 768.0)); }

class XmCodecTest : public TrackerTest {
 protected:
  // The cast holds only because the descriptor passed is the XM one. A failed open gives null, so
  // callers test the pointer before they use it.
  XmModule* Xm(const XmFileRecipe& song, uint32_t mode = 0, CodecInstance** codec = nullptr) {
    return static_cast<XmModule*>(OpenModule(GetXmCodecDescriptor(), song.Build(), mode, codec));
  }
  uint32_t Length(const XmFileRecipe& song) {
    CodecInstance* codec = nullptr;
    // Xm fills codec while the condition is evaluated, before lengthSamples is read. A failed open
    // yields 0, which shows up as a wrong length instead of a null dereference.
    return Xm(song, kMeasure, &codec) != nullptr ? codec->state.waveFormats->lengthSamples : 0;
  }
  // The trace of channel 0 over ticks ticks.
  std::vector<TraceEntry> TraceOf(const XmFileRecipe& song, int ticks, XmModule** out = nullptr) {
    XmModule* module = Xm(song);
    // Stored before any tick runs, so the caller sees the module as the last tick left it, or null
    // when the open failed.
    if (out != nullptr) *out = module;
    TraceRecorder trace;
    if (module != nullptr) RunTicks(module, &trace, ticks);
    return trace.Channel(0);
  }
  // A cell lists note, instrument, volume column, effect and parameter. Notes and instruments
  // count from 1, with 0 for none, so instrument 1 is instruments[0]. Six ticks cover exactly one
  // row.
  std::vector<TraceEntry> OneCell(XmCellRecipe cell, int ticks = 6) {
    XmFileRecipe song = Song();
    song.Cell(0, 0, 0) = cell;
    return TraceOf(song, ticks);
  }
  // Renders frames of 16-bit stereo.
  static std::vector<int16_t> Render(CodecInstance* codec, uint32_t frames) {
    // A stereo frame is two 16-bit values, so the buffer holds frames * 2 values while Read is
    // given frames * 4 bytes.
    std::vector<int16_t> out(frames * 2);
    uint32_t got = 0;
    EXPECT_EQ(codec->Read(out.data(), frames * 4, &got), kAudioOk);
    return out;
  }
  static int32_t Loud(const std::vector<int16_t>& samples) {
    int32_t count = 0;
    // The threshold of 200 keeps small residue from counting as sound. Left and right values are
    // counted separately.
    for (int16_t v : samples) count += std::abs(v) > 200 ? 1 : 0;
    return count;
  }
};

// ---- Length -----------------------------------------------------------------------------------------

TEST_F(XmCodecTest, TheMeasuredLengthRunsTheRowsAndTheirLoops) {
  // 64 rows x 6 ticks x 960 frames = 368640.
  EXPECT_EQ(Length(Song()), 368640u);

  XmFileRecipe loop = Song();
  // Effect 14 with 0x60 marks the loop start and 0x63 asks for three repeats. Rows 2 to 5 are four
  // rows, so 3 x 4 = 12 rows are added to the 64.
  loop.Cell(0, 2, 1) = {0, 0, 0, 14, 0x60};
  loop.Cell(0, 5, 1) = {0, 0, 0, 14, 0x63};
  EXPECT_EQ(Length(loop), (64u + 3u * 4u) * 6u * 960u) << "rows 2..5 play four times in all";

  XmFileRecipe beyond = Song();
  beyond.Cell(0, 9, 0) = {0, 0, 0, 11, 5};
  EXPECT_EQ(Length(beyond), (9u * 6u + 6u) * 960u) << "B05 past the song's one order ends the song after its row";

  XmFileRecipe missing = Song();
  missing.orders = {0, 3};
  EXPECT_EQ(Length(missing), 128u * 6u * 960u) << "pattern 3 is 64 empty rows";
}

// ---- Loader -----------------------------------------------------------------------------------------

TEST_F(XmCodecTest, AnOrderBeyondTheHeaderPatternsPlaysEmptyRows) {
  XmFileRecipe song = Song();
  // The file holds only pattern 0, yet order 3 names a fourth one. The loader has to raise
  // patternCount to 4 and fill patterns 1 to 3, including 1 and 2, which no order uses.
  song.orders = {0, 3};
  XmModule* module = Xm(song);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(module->patternCount, 4);
  for (int32_t p = 1; p < 4; ++p) {
    EXPECT_EQ(module->patterns[p].rows, 64) << p;
    for (int32_t k = 0; k < 64 * 4 * kXmCellBytes; ++k) ASSERT_EQ(module->patterns[p].data[k], 0) << p;
  }
}

TEST_F(XmCodecTest, SampleLoopsFollowTheTypeBitsInFramesWithinTheSample) {
  XmFileRecipe song;
  XmInstrumentRecipe instrument;
  XmSampleRecipe noLength = Sample8(100);
  // The three samples cover the loop cases: a forward loop of length 0, a forward loop on 16-bit
  // data (0x10 is the 16-bit flag) and a two-way loop that runs past the end.
  noLength.type = 1;
  noLength.loopStart = 10;
  noLength.loopLength = 0;
  XmSampleRecipe wide;
  wide.type = 0x11;
  for (int i = 0; i < 400; ++i) wide.data.push_back(static_cast<int16_t>(i * 150 - 30000));
  // Loop values are in bytes in the file: 100 and 200 bytes become frame 50 and 100 frames.
  // GetLoopRange reports an inclusive end, hence 50 + 100 - 1 = 149.
  wide.loopStart = 100;
  wide.loopLength = 200;
  XmSampleRecipe overlong = Sample8(100);
  overlong.type = 2;
  overlong.loopStart = 60;
  overlong.loopLength = 500;
  instrument.samples = {noLength, wide, overlong};
  song.instruments.push_back(instrument);
  song.AddPattern();
  XmModule* module = Xm(song);
  ASSERT_NE(module, nullptr);
  const XmSample* s = module->instruments[0].samples;
  EXPECT_EQ(s[0].loopMode, kSoundLoopOff) << "loop bits with a loop length of 0: no loop";
  // With the loop off, the range still spans the whole sample, so code that compares a position
  // with the loop end also works for unlooped samples.
  EXPECT_EQ(s[0].loopStart, 0);
  EXPECT_EQ(s[0].loopLength, 100);
  EXPECT_EQ(s[1].loopStart, 50) << "16-bit: bytes halved into frames";
  EXPECT_EQ(s[1].loopLength, 100);
  EXPECT_EQ(s[1].length, 800);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(s[1].sound->GetLoopRange(&start, kAudioUnitSamples, &end, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(start, 50u);
  EXPECT_EQ(end, 149u);
  EXPECT_EQ(s[2].loopMode, kSoundLoopBidirectional);
  ASSERT_EQ(s[2].sound->GetLoopRange(&start, kAudioUnitSamples, &end, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(start, 60u);
  EXPECT_EQ(end, 99u) << "a loop past the sample ends at its last frame";
  // Delta-coded data comes back as the plain values.
  void* region = nullptr;
  uint32_t got = 0;
  // The lock is in bytes: 400 frames of 16 bits are 800. It starts at 0 and covers the whole
  // sample, so no second region is needed.
  ASSERT_EQ(s[1].sound->Lock(0, 800, &region, nullptr, &got, nullptr), kAudioOk);
  const auto* values = static_cast<const int16_t*>(region);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(values[i], static_cast<int16_t>(i * 150 - 30000)) << i;
  s[1].sound->Unlock(region, nullptr, got, 0);
}

TEST_F(XmCodecTest, AnInstrumentWithoutSamplesIsSilent) {
  XmFileRecipe song = Song();
  song.instruments.push_back(XmInstrumentRecipe{});
  // Instrument 2 is the empty one just appended. The second half of the test plays the same note
  // on instrument 1, which proves that the silence comes from the missing sample and not from the
  // render itself.
  song.Cell(0, 0, 0) = {kC4, 2, 0, 0, 0};
  CodecInstance* codec = nullptr;
  XmModule* module = Xm(song, 0, &codec);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->instruments[1].sampleCount, 0);
  for (const XmSample& sample : module->instruments[1].samples) EXPECT_EQ(sample.sound, nullptr);
  EXPECT_EQ(Loud(Render(codec, 4800)), 0);

  XmFileRecipe heard = Song();
  heard.Cell(0, 0, 0) = {kC4, 1, 0, 0, 0};
  CodecInstance* other = nullptr;
  ASSERT_NE(Xm(heard, 0, &other), nullptr);
  EXPECT_GT(Loud(Render(other, 4800)), 1000) << "the same note of a sampled instrument sounds";
}

TEST_F(XmCodecTest, AFileEndingInsideTheLastSampleStillOpens) {
  XmFileRecipe song = Song();
  // Drops the last 300 bytes of the file. They belong to the only sample, whose frames are one
  // byte each, so 1000 - 300 = 700 frames remain.
  song.cut = 300;
  XmModule* module = Xm(song);
  ASSERT_NE(module, nullptr);
  uint32_t frames = 0;
  ASSERT_EQ(module->instruments[0].samples[0].sound->GetLength(&frames, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(frames, 700u);
}

TEST_F(XmCodecTest, AnEmbeddedEncodedSoundIsOpenedThroughTheCodecTrial) {
  XmFileRecipe song = Song();
  XmSampleRecipe embedded;
  // Four bytes precede the Ogg data in the sample body, so the encoded stream starts at offset 4
  // and not at the first byte.
  embedded.raw = {0, 0, 0, 0};
  const std::vector<unsigned char> ogg = EncodeSine(1, 22050, 4410, 440.0f, 0.5f);
  ASSERT_FALSE(ogg.empty());
  embedded.raw.insert(embedded.raw.end(), ogg.begin(), ogg.end());
  song.instruments.push_back(Instrument(embedded));
  XmModule* module = Xm(song);
  ASSERT_NE(module, nullptr);
  SoundResource* sound = module->instruments[1].samples[0].sound;
  ASSERT_NE(sound, nullptr);
  uint32_t frames = 0;
  ASSERT_EQ(sound->GetLength(&frames, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(frames, 4410u) << "the decoded sound, not the raw bytes";
  float rate = 0.0f;
  ASSERT_EQ(sound->GetDefaults(&rate, nullptr, nullptr, nullptr), kAudioOk);
  EXPECT_EQ(rate, 22050.0f);
}

TEST_F(XmCodecTest, HeadersBeyondTheLimitsAreRefused) {
  ReportCapture capture;
  XmFileRecipe channels = Song();
  channels.channels = 65;
  // The pattern is dropped and added again after the channel count has changed, so that it is
  // built for 65 channels and not for the four that Song() used.
  channels.patterns.clear();
  channels.AddPattern();
  int32_t result = 0;
  EXPECT_EQ(Open(GetXmCodecDescriptor(), channels.Build(), 0, &result), nullptr);
  EXPECT_EQ(result, kAudioUnsupported);

  XmFileRecipe rows = Song();
  rows.patterns.clear();
  rows.AddPattern(257);
  EXPECT_EQ(Open(GetXmCodecDescriptor(), rows.Build(), 0, &result), nullptr);
  EXPECT_EQ(result, kAudioUnsupported);

  XmFileRecipe samples = Song();
  // Sixteen more samples on top of the one from Song() make 17, one past the limit that the report
  // names.
  for (int i = 0; i < 16; ++i) samples.instruments[0].samples.push_back(Sample8(10));
  EXPECT_EQ(Open(GetXmCodecDescriptor(), samples.Build(), 0, &result), nullptr);
  EXPECT_EQ(result, kAudioUnsupported);

  ASSERT_EQ(capture.reports.size(), 3u);
  EXPECT_NE(capture.reports[0].text.find("channel count"), std::string::npos);
  EXPECT_NE(capture.reports[1].text.find("256 rows"), std::string::npos);
  EXPECT_NE(capture.reports[2].text.find("16 samples"), std::string::npos);

  std::vector<unsigned char> bytes = Song().Build();
  // Offset 37 follows the 17-byte signature and the 20-byte song name. The XM header has a fixed
  // marker byte there, so clearing it makes the file a foreign format, which must add no report
  // because codecs are tried in turn.
  bytes[37] = 0;
  EXPECT_EQ(Open(GetXmCodecDescriptor(), bytes, 0, &result), nullptr);
  EXPECT_EQ(result, kAudioUnsupported);
  EXPECT_EQ(capture.reports.size(), 3u) << "a file of another format is refused quietly";
}

TEST_F(XmCodecTest, EnvelopePointsAndTheirIndicesStayWithinTheFile) {
  XmFileRecipe song = Song();
  // This reference points into the instruments vector, so no instrument may be added while it is
  // in use.
  XmEnvelopeRecipe& envelope = song.instruments[0].volume;
  for (int i = 0; i < 12; ++i) envelope.points.push_back({i * 4, 64 - i * 4});
  // Flags 7 switch on the envelope, its sustain point and its loop. Sustain 20 and loop end 30 lie
  // beyond the 12 points, so only the lowest bit may survive loading.
  envelope.flags = 7;
  envelope.sustain = 20;
  envelope.loopStart = 3;
  envelope.loopEnd = 30;
  std::vector<unsigned char> bytes = song.Build();
  // The point count byte claims 25 points (the file holds 12).
  const size_t countAt = 60 + 276 + 9 + 64 * 4 + 4 + 22 + 1 + 2 + 4 + 96 + 96;
  // Confirms that the summed header sizes really land on the count byte. If the writer's layout
  // changed, the next line would otherwise damage some other field and the test would prove
  // nothing.
  ASSERT_EQ(bytes[countAt], 12);
  bytes[countAt] = 25;
  int32_t result = -1;
  CodecInstance* codec = Open(GetXmCodecDescriptor(), bytes, 0, &result);
  ASSERT_EQ(result, kAudioOk);
  const XmEnvelope& loaded = static_cast<XmModule*>(TrackerCodec::ModuleOf(&codec->state))->instruments[0].volumeEnvelope;
  EXPECT_EQ(loaded.count, 12);
  EXPECT_EQ(loaded.flags, 1) << "sustain and loop points beyond the count are switched off";
}

// ---- Effects ----------------------------------------------------------------------------------------

TEST_F(XmCodecTest, ArpeggioGivesBaseThenBothOffsetsThenBase) {
  // Effect 0 with 0x37 adds 3 semitones on tick 1 and 7 on tick 2. A semitone is 64 period units,
  // so the periods are 4608, 4416, 4160 and then 4608 again.
  const std::vector<TraceEntry> t = OneCell({kC4, 1, 0, 0, 0x37});
  ASSERT_GE(t.size(), 4u);
  const int32_t periods[4] = {kC4Period, kC4Period - 3 * 64, kC4Period - 7 * 64, kC4Period};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].period, periods[i]) << "tick " << i;
    EXPECT_EQ(t[i].frequency, Linear(periods[i])) << "tick " << i;
  }
  EXPECT_EQ(t[0].frequency, 8363);
}

TEST_F(XmCodecTest, PortamentoUpStopsAtPeriod56) {
  const std::vector<TraceEntry> t = OneCell({kC4, 1, 0, 1, 0xFF});
  ASSERT_EQ(t.size(), 6u);
  // Each tick after the first subtracts 255 x 4 = 1020. From 528 the next step would give -492, so
  // the period is held at 56.
  const int32_t periods[6] = {4608, 3588, 2568, 1548, 528, 56};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i].period, periods[i]) << "tick " << i;
}

TEST_F(XmCodecTest, ANoteDelayAtOrBeyondTheSpeedNeverStarts) {
  // Ticks in a row run from 0 to 5, so delays of 6 and 9 are never reached. Twelve ticks are
  // traced to show that the note does not spill over into the next row either.
  for (int delay : {6, 9}) {
    XmFileRecipe song = Song();
    song.Cell(0, 0, 0) = {kC4, 1, 0, 14, 0xD0 | delay};
    const std::vector<TraceEntry> t = TraceOf(song, 12);
    for (const TraceEntry& e : t) EXPECT_EQ(e.flags & StartNote, 0) << "delay " << delay << " tick " << e.tick;
  }
  XmFileRecipe early = Song();
  early.Cell(0, 0, 0) = {kC4, 1, 0, 14, 0xD2};
  const std::vector<TraceEntry> t = TraceOf(early, 6);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].flags & StartNote, 0);
  EXPECT_NE(t[2].flags & StartNote, 0) << "ED2 starts on tick 2";
  EXPECT_EQ(t[2].frequency, 8363);
}

TEST_F(XmCodecTest, SetVolumeAbove64PlaysLouderUntilASlideClampsIt) {
  XmFileRecipe song = Song();
  song.Cell(0, 0, 0) = {kC4, 1, 0, 12, 80};
  // Effect 10 with 0x10 slides up by 1 on ticks after a row's first. Tick 6 therefore still shows
  // 80, and tick 7 turns 81 into 64.
  song.Cell(0, 1, 0) = {0, 0, 0, 10, 0x10};
  const std::vector<TraceEntry> t = TraceOf(song, 8);
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[0].volume, 80);
  EXPECT_NEAR(t[0].level, 80.0f / 64.0f, 1e-5f);
  EXPECT_EQ(t[6].volume, 80) << "row 1's first tick";
  EXPECT_EQ(t[7].volume, 64) << "the slide up clamps to 64";
  EXPECT_NEAR(t[7].level, 1.0f, 1e-5f);
}

TEST_F(XmCodecTest, ASampleOffsetBeyondTheLoopEndStopsTheVoice) {
  // The offset parameter counts in units of 256 frames: 4 gives 1024, past the 1000-frame sample,
  // while 3 gives 768. The sample has no loop, so its end serves as the loop end.
  const std::vector<TraceEntry> t = OneCell({kC4, 1, 0, 9, 4});
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t[0].flags & StartNote, 0);
  EXPECT_NE(t[0].flags & StopVoice, 0);
  const std::vector<TraceEntry> inside = OneCell({kC4, 1, 0, 9, 3});
  EXPECT_NE(inside[0].flags & StartNote, 0) << "768 frames lie within the 1000-frame sample";
}

TEST_F(XmCodecTest, JumpsBreakToRowZeroOrEndTheSong) {
  XmFileRecipe song = Song();
  song.orders = {0, 1};
  song.AddPattern();
  // The break parameter is read as two decimal digits, so 0x70 means row 70, which a 64-row
  // pattern lacks.
  song.Cell(0, 3, 2) = {0, 0, 0, 13, 0x70};
  XmModule* module = nullptr;
  // Rows 0 to 3 take 24 ticks. The extra one enters the next row, where the new order and row
  // become visible.
  TraceOf(song, 4 * 6 + 1, &module);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->order, 1);
  EXPECT_EQ(module->row, 0) << "a break to row 70 goes to row 0";

  XmFileRecipe end = Song();
  end.Cell(0, 2, 0) = {0, 0, 0, 11, 9};
  // Thirteen ticks stop on the first tick of row 2, where the jump is already recorded. The six
  // ticks run afterwards end on the first tick of the following row, and only there do the voices
  // stop.
  TraceOf(end, 2 * 6 + 1, &module);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->finished, 1);
  EXPECT_EQ(module->nextOrder, 0);
  TraceRecorder trace;
  RunTicks(module, &trace, 6);
  EXPECT_EQ(module->playing, 0) << "the next row stops every voice";
}

TEST_F(XmCodecTest, TonePortamentoWithANewNoteOnlyMovesTheTarget) {
  XmFileRecipe song = Song();
  // A different length and volume make this instrument distinguishable from the first, so a
  // wrongly applied sample change would be noticed.
  song.instruments.push_back(Instrument(Sample8(500, 20)));
  song.Cell(0, 0, 0) = {kC4, 1, 0, 0, 0};
  song.Cell(0, 1, 0) = {kC4 + 12, 2, 0, 3, 0x10};
  XmModule* module = nullptr;
  // Seven ticks end on the first tick of row 1. The slide moves only on later ticks, so the period
  // has to be unchanged here although the target is already (120 - 60) x 64 = 3840.
  const std::vector<TraceEntry> t = TraceOf(song, 7, &module);
  ASSERT_NE(module, nullptr);
  MusicChannel* channel = module->channels[0];
  EXPECT_EQ(channel->effects.instrument, 0) << "the instrument stays";
  EXPECT_EQ(channel->effects.noteIndex, kC4 - 1) << "the note stays";
  EXPECT_EQ(channel->effects.portamentoTarget, (120 - 60) * 64) << "only the target follows the new note";
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[6].period, kC4Period) << "the period stays on the row";
  EXPECT_EQ(t[6].flags & StartNote, 0) << "the sample does not restart";
  EXPECT_EQ(channel->FirstVoice()->sample, &module->instruments[0].samples[0]);
}

TEST_F(XmCodecTest, KeyOffWithoutAVolumeEnvelopeSilencesAtOnce) {
  XmFileRecipe song = Song();
  song.Cell(0, 0, 0) = {kC4, 1, 0, 0, 0};
  // Note 97 is the key-off value, one past the 96 playable notes. Tick 5 is the last tick before
  // it and tick 6 the first with it.
  song.Cell(0, 1, 0) = {97, 0, 0, 0, 0};
  const std::vector<TraceEntry> t = TraceOf(song, 7);
  ASSERT_EQ(t.size(), 7u);
  EXPECT_GT(t[5].level, 0.9f);
  EXPECT_EQ(t[6].level, 0.0f);
}

// ---- The module channel -----------------------------------------------------------------------------

TEST_F(XmCodecTest, TheModuleChannelDrivesTheWholeModule) {
  XmFileRecipe song = Song();
  // Notes on two channels give two live voices, so the pause checks below show that pausing the
  // module channel reaches more than the first voice.
  song.Cell(0, 0, 0) = {kC4, 1, 0, 0, 0};
  song.Cell(0, 0, 1) = {kC4, 1, 0, 0, 0};
  CodecInstance* codec = nullptr;
  XmModule* module = Xm(song, 0, &codec);
  ASSERT_NE(module, nullptr);
  void* first = nullptr;
  void* second = nullptr;
  // Both calls must return the same object: a module has one controlling channel, and a second one
  // would advance the song twice.
  ASSERT_EQ(codec->descriptor.musicOperationA(&codec->state, &first), kAudioOk);
  ASSERT_EQ(codec->descriptor.musicOperationA(&codec->state, &second), kAudioOk);
  EXPECT_EQ(first, second);
  EXPECT_EQ(codec->descriptor.musicOperationA(&codec->state, nullptr), kAudioInvalidArgument);
  auto* channel = static_cast<TrackerModuleChannel*>(first);
  EXPECT_NE(channel->flags & kChannelStarting, 0u);

  // An Update runs one tick, so position grows by 960 frames unless the module is paused.
  ASSERT_EQ(channel->Update(0), kAudioOk);
  EXPECT_EQ(module->position, 960) << "one audible tick";
  MusicVoice* voice = module->channels[0]->FirstVoice();
  ASSERT_NE(voice, nullptr);
  ASSERT_EQ(channel->SetPaused(true), kAudioOk);
  ASSERT_EQ(channel->Update(0), kAudioOk);
  EXPECT_EQ(module->position, 960) << "a paused module does not advance";
  bool paused = false;
  ASSERT_EQ(voice->engineVoice.channels[0]->GetPaused(&paused), kAudioOk);
  EXPECT_TRUE(paused);
  ASSERT_EQ(module->channels[1]->FirstVoice()->engineVoice.channels[0]->GetPaused(&paused), kAudioOk);
  EXPECT_TRUE(paused);
  ASSERT_EQ(channel->SetPaused(false), kAudioOk);
  ASSERT_EQ(voice->engineVoice.channels[0]->GetPaused(&paused), kAudioOk);
  EXPECT_FALSE(paused);
  ASSERT_EQ(channel->Update(0), kAudioOk);
  EXPECT_EQ(module->position, 2 * 960);

  // Set on channel 2 before the restart, with a value other than the default, so that a restart
  // which reset the factors would be caught.
  ASSERT_EQ(TrackerCodec::SetChannelVolume(&codec->state, 2, 0.5f), kAudioOk);
  ASSERT_EQ(channel->Restart(), kAudioOk);
  EXPECT_EQ(module->position, 0);
  EXPECT_EQ(module->channels[2]->volumeFactor, 0.5f) << "the restart keeps the channel volume factors";
  ASSERT_EQ(channel->Stop(), kAudioOk);
  EXPECT_EQ(module->playing, 0);
}

}  // namespace
