/*
 * Builds small songs in memory and checks how the tracker code plays them: tick length, wave and
 * pitch tables, channel volumes, position units, the wrap at the end of the order list, seeking,
 * decoding into a sample and refused allocations. The song tests drive an opened module either
 * through the codec's Read, which renders bytes, or through Tick, which steps the song with no
 * output buffer. Their numbers share one clock: 960 frames per tick at 48 kHz and tempo 125, 6
 * ticks per row and 64 rows per pattern. Codecs opened through the fixture stay in its list and
 * are released in TearDown, while sounds created straight from the engine are released by the test
 * itself.
 */
#include "audio/engine/codecs/trackers/tracker_module.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/codecs/trackers/mod_module.h"
#include "audio/engine/codecs/trackers/tracker_constants.h"
#include "audio/engine/codecs/trackers/tracker_module_channel.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/software_channel.h"
#include "audio/engine/tests/codecs/trackers/module_writer.h"
#include "audio/engine/tests/codecs/trackers/peer_songs.h"
#include "audio/engine/tests/codecs/trackers/tracker_test_support.h"

namespace {

constexpr int kC2 = 428;

// The loop of 2000 words covers all 4000 bytes of the sample, so a started note sounds until
// something stops it. That lets the tests read a missing voice as a stopped one. Only channels 0
// and 1 hold notes, both on row 0.
ModFileRecipe NoteSong() {
  ModFileRecipe song;
  ModSampleRecipe s;
  s.data.assign(4000, 50);
  s.loopLengthWords = 2000;
  song.samples.push_back(s);
  song.AddPattern();
  song.Cell(0, 0, 0) = {kC2, 1, 0, 0};
  song.Cell(0, 0, 1) = {kC2, 1, 0, 0};
  return song;
}

class TrackerCoreTest : public TrackerTest {
 protected:
  // The built bytes are a temporary, but the fixture copies them into its own list before opening,
  // so the module can go on reading them. Returns null when the open fails, hence the ASSERT_NE
  // after the calls.
  TrackerModule* Song(CodecInstance** codec = nullptr, ModFileRecipe song = NoteSong()) {
    return OpenModule(GetModCodecDescriptor(), song.Build(), 0, codec);
  }
};

TEST_F(TrackerCoreTest, TheTempoSetsTheSamplesPerTick) {
  TrackerModule* module = Song();
  ASSERT_NE(module, nullptr);
  module->SetTempo(125);
  EXPECT_EQ(module->samplesPerTick, 960) << "48000 / (125 x 0.4)";
  // Zero and negative tempos are raised to 1, which keeps the division for the tick length away
  // from zero.
  module->SetTempo(0);
  EXPECT_EQ(module->tempo, 1);
  module->SetTempo(-5);
  EXPECT_EQ(module->tempo, 1);
  module->SetTempo(250);
  // The speed factor shortens the tick: tempo 250 gives 48000 / (250 x 0.4) = 480 frames, and a
  // factor of 2 halves that to 240.
  module->SetSpeedFactor(2.0f);
  EXPECT_EQ(module->samplesPerTick, 240);
}

TEST_F(TrackerCoreTest, ANewNotesSilencedVoiceStopsOnceItsFadeHasPlayed) {
  // Looped samples never end on their own: four channels, each with a second note by row 15.
  CodecInstance* codec = nullptr;
  TrackerModule* module = OpenModule(GetModCodecDescriptor(), peer_songs::Mod({4, 1, false}), 0, &codec);
  ASSERT_NE(module, nullptr);
  auto playing = [module] {
    int count = 0;
    // The pool is scanned over twice the voice count because a channel's old note may still be
    // fading on a second real voice while its new one plays.
    for (int32_t i = 0; i < 2 * module->voiceCount; ++i)
      if ((module->realVoices[i].flags & (kChannelStarting | kChannelPlaying)) != 0) ++count;
    return count;
  };
  std::vector<int16_t> out(2 * 960 * 6);
  uint32_t got = 0;
  // One call reads one row: 6 ticks of 960 frames at 4 bytes per stereo 16-bit frame, 23040 bytes.
  // Sixteen calls reach past the second note of every channel, with time left for the fades to
  // finish.
  for (int row = 0; row < 16; ++row) ASSERT_EQ(codec->Read(out.data(), 4 * 960 * 6, &got), kAudioOk);
  EXPECT_EQ(playing(), 4) << "one real voice per channel, not the silenced one beside it";
}

TEST_F(TrackerCoreTest, SpeedFactorZeroRendersNothingAndReportsTheBytes) {
  CodecInstance* codec = nullptr;
  TrackerModule* module = Song(&codec);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(TrackerCodec::SetSpeed(&codec->state, 0.0f), kAudioOk);
  // Filled with a nonzero pattern, so a Read that reports 4096 bytes without writing them fails
  // the silence check below.
  std::vector<int16_t> out(2048, 0x5555);
  uint32_t got = 0;
  ASSERT_EQ(codec->Read(out.data(), 4096, &got), kAudioOk);
  EXPECT_EQ(got, 4096u);
  EXPECT_EQ(module->position, 0) << "no tick ran";
  for (int16_t v : out) ASSERT_EQ(v, 0) << "the reported bytes hold silence";
  float speed = -1.0f;
  EXPECT_EQ(TrackerCodec::GetSpeed(&codec->state, &speed), kAudioOk);
  EXPECT_EQ(speed, 0.0f);
}

TEST_F(TrackerCoreTest, TheRandomWaveformAdvancesTheSharedSeed) {
  // The seed is process-wide, so it is set to a known value first instead of relying on what
  // earlier tests left in it.
  uint32_t& seed = GetAudioProcessState().randomState;
  seed = 12345u;
  uint32_t expected = 12345u;
  for (int i = 0; i < 4; ++i) {
    // The generator steps once per call and the wave is bits 16 to 23 of the new seed. From 12345
    // the first step gives 2644521496; shifted right by 16 that is 40352, whose low byte is 160.
    expected = expected * 214013u + 2531011u;
    EXPECT_EQ(TrackerModule::Wave(3, i), static_cast<int32_t>((expected >> 16) & 0xFF)) << i;
  }
  EXPECT_EQ(seed, expected);
}

TEST_F(TrackerCoreTest, TheWaveformsFollowTheirRules) {
  EXPECT_EQ(TrackerModule::Wave(0, 0), 0);
  EXPECT_EQ(TrackerModule::Wave(0, 16), 255);
  EXPECT_EQ(TrackerModule::Wave(0, -16), 255);
  EXPECT_EQ(TrackerModule::Wave(0, 8), 180);
  EXPECT_EQ(TrackerModule::Wave(1, 5), 40);
  // A negative position wraps within 32 steps: -5 becomes 27, and 255 - 27 x 8 = 39.
  EXPECT_EQ(TrackerModule::Wave(1, -5), 255 - (27 * 8));
  EXPECT_EQ(TrackerModule::Wave(2, -3), 255);
  EXPECT_EQ(TrackerModule::Wave(7, 3), 0);
  // The table mirrors about entry 16; the remainder sends index 32 back to 0, so entry 0 is
  // compared with itself.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(VibratoSineTable[i], VibratoSineTable[(32 - i) % 32]) << i;
  EXPECT_EQ(ItSineTable(64), 64);
  EXPECT_EQ(ItSineTable(192), -64);
  EXPECT_EQ(NotePeriodTable(60), 1712);
  // Twelve notes lower is one octave, which doubles the period from 1712 to 3424.
  EXPECT_EQ(NotePeriodTable(48), 3424);
  EXPECT_EQ(AmigaNotePeriodTable(48), 1712);
  EXPECT_EQ(ModPeriodTable(59), 428);
  // Integer division on both sides: the quotient is cut to 8362, not rounded to 8363.
  EXPECT_EQ(TrackerModule::AmigaFrequency(1712), 14317056 / 1712);
}

TEST_F(TrackerCoreTest, FinetunesMapToTheirC5Speeds) {
  struct Case {
    int32_t finetune;
    // Values 8 to 15 lie below the untuned 8363, as the negative half of a signed four-bit
    // finetune. 0x107 answers like 7, yet 255 answers like 0 and not like 15, so masking to the
    // low four bits would break the last case.
    uint32_t speed;
  } cases[] = {{0, 8363}, {1, 8413}, {7, 8757}, {8, 7895}, {15, 8280}, {16, 8363}, {0x107, 8757}, {255, 8363}};
  for (const Case& c : cases) {
    uint32_t speed = 0;
    EXPECT_EQ(TrackerFinetuneToC5Speed(nullptr, c.finetune, &speed), kAudioOk);
    EXPECT_EQ(speed, c.speed) << c.finetune;
  }
  EXPECT_EQ(TrackerFinetuneToC5Speed(nullptr, 0, nullptr), kAudioInvalidArgument);
}

TEST_F(TrackerCoreTest, ChannelVolumesOutOfRangeAreRefusedAndNothingIsStored) {
  CodecInstance* codec = nullptr;
  TrackerModule* module = Song(&codec);
  ASSERT_NE(module, nullptr);
  CodecState* state = &codec->state;
  EXPECT_EQ(TrackerCodec::SetChannelVolume(state, 1, 0.25f), kAudioOk);
  EXPECT_EQ(TrackerCodec::SetChannelVolume(state, 1, 1.5f), kAudioInvalidArgument);
  EXPECT_EQ(TrackerCodec::SetChannelVolume(state, 64, 0.5f), kAudioInvalidArgument);
  // Channel 4 is the first one past this four-channel song, so the limit is the module's own
  // channel count.
  EXPECT_EQ(TrackerCodec::SetChannelVolume(state, 4, 0.5f), kAudioInvalidArgument);
  float volume = 0.0f;
  EXPECT_EQ(TrackerCodec::GetChannelVolume(state, 1, &volume), kAudioOk);
  // Still 0.25 after the refused 1.5, which shows that the range is checked before the store.
  EXPECT_EQ(volume, 0.25f);
  EXPECT_EQ(TrackerCodec::GetChannelVolume(state, 64, &volume), kAudioInvalidArgument);
  EXPECT_EQ(TrackerCodec::GetChannelVolume(state, 0, nullptr), kAudioInvalidArgument);
  int32_t channels = 0;
  EXPECT_EQ(TrackerCodec::GetChannelCount(state, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(TrackerCodec::GetChannelCount(state, &channels), kAudioOk);
  EXPECT_EQ(channels, 4);
  for (int32_t c = 0; c < 4; ++c) {
    if (c != 1) {
      EXPECT_EQ(module->channels[c]->volumeFactor, 1.0f) << c;
    }
  }
}

TEST_F(TrackerCoreTest, PositionsAndLengthsAnswerOnlyTheirUnits) {
  CodecInstance* codec = nullptr;
  TrackerModule* module = Song(&codec);
  ASSERT_NE(module, nullptr);
  uint32_t out = 77;
  EXPECT_EQ(TrackerCodec::GetPosition(&codec->state, &out, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(out, 77u) << "unit 2 leaves the output untouched";
  EXPECT_EQ(TrackerCodec::GetLength(&codec->state, &out, kTrackerUnitOrder), kAudioOk);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(TrackerCodec::GetLength(&codec->state, &out, kTrackerUnitRow), kAudioOk);
  EXPECT_EQ(out, 64u);
  EXPECT_EQ(TrackerCodec::GetLength(&codec->state, &out, kTrackerUnitPattern), kAudioOk);
  EXPECT_EQ(out, 1u);
  // Thirty ticks play rows 0 to 4 in full, and the position names the row last played, 4, not the
  // coming one.
  for (int i = 0; i < 6 * 5; ++i) module->Tick(false);
  EXPECT_EQ(TrackerCodec::GetPosition(&codec->state, &out, kTrackerUnitRow), kAudioOk);
  EXPECT_EQ(out, 4u);
  EXPECT_EQ(codec->descriptor.setPosition(&codec->state, 0, 5, 8), kAudioUnsupported);
}

TEST_F(TrackerCoreTest, AnOrderListEndingInASkipStopsTheVoicesAndGoesBackToTheRestart) {
  ModFileRecipe song = NoteSong();
  song.orderCount = 2;
  song.orders = {0, 254};
  // This note sits on a row the replayed row 0 doesn't touch, so a voice found on channel 3 after
  // the wrap can only be the old one. Channels 0 and 1 would get new notes at once and prove
  // nothing.
  song.Cell(0, 5, 3) = {kC2, 1, 0, 0};
  CodecInstance* codec = nullptr;
  TrackerModule* module = Song(&codec, song);
  ASSERT_NE(module, nullptr);
  module->keepVoicesAtEnd = 0;
  // 384 ticks end exactly at the last tick of row 63; the next tick meets the skip entry and
  // wraps.
  for (int i = 0; i < 64 * 6; ++i) module->Tick(true);
  ASSERT_NE(module->channels[0]->FirstVoice(), nullptr) << "the notes of row 0 still sound";
  ASSERT_NE(module->channels[3]->FirstVoice(), nullptr) << "the note of row 5 still sounds";
  TraceRecorder trace;
  RunTicks(module, &trace, 1);
  EXPECT_EQ(module->order, 0) << "the skip ran past the end and the song went back to the restart order";
  EXPECT_EQ(module->row, 0);
  EXPECT_EQ(module->playing, 0) << "every voice was stopped";
  EXPECT_EQ(module->finished, 1);
  EXPECT_EQ(module->channels[3]->FirstVoice(), nullptr) << "the voice of row 5 was stopped";
  ASSERT_FALSE(trace.Channel(0).empty());
  EXPECT_NE(trace.Channel(0)[0].flags & StartNote, 0) << "the restart order's first row plays again";

  // Kept voices go on across the wrap.
  TrackerModule* kept = Song(nullptr, song);
  ASSERT_NE(kept, nullptr);
  for (int i = 0; i < 64 * 6 + 1; ++i) kept->Tick(true);
  EXPECT_EQ(kept->order, 0);
  EXPECT_EQ(kept->playing, 1);
  EXPECT_EQ(kept->finished, 0);
  EXPECT_NE(kept->channels[3]->FirstVoice(), nullptr);
}

TEST_F(TrackerCoreTest, SeekingByFramesReplaysSilentlyAndByOrdersRestarts) {
  CodecInstance* codec = nullptr;
  TrackerModule* module = Song(&codec);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(codec->descriptor.setPosition(&codec->state, 0, 960 * 6 * 10, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(module->position, 960 * 6 * 10);
  // 57600 frames are ten whole rows, so the last row run is 9 and row 10 starts with the next
  // tick.
  EXPECT_EQ(module->row, 9);
  ASSERT_EQ(codec->descriptor.setPosition(&codec->state, 0, 960 * 6 * 3, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(module->position, 960 * 6 * 3) << "backwards: from the start again";
  EXPECT_EQ(module->channels[0]->FirstVoice(), nullptr) << "a restarted seek ends with every voice stopped";
  EXPECT_EQ(module->playing, 1);
  ASSERT_EQ(codec->descriptor.setPosition(&codec->state, 0, 0, kTrackerUnitOrder), kAudioOk);
  EXPECT_EQ(module->position, 0);
  EXPECT_EQ(module->nextOrder, 0);
}

TEST_F(TrackerCoreTest, AModuleInMemoryDecodesIntoASampleOfItsMeasuredLength) {
  const std::vector<unsigned char> bytes = NoteSong().Build();
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(bytes.size());
  SoundResource* sound = nullptr;
  ASSERT_EQ(engine_->CreateSoundResource(bytes.data(), kSoundOpenMemory | kSoundDecodeFull, &info, &sound), kAudioOk);
  uint32_t frames = 0;
  EXPECT_EQ(sound->GetLength(&frames, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(frames, 368640u) << "the codec trial chose the MOD codec, which measured the song";
  int32_t kind = 0, format = 0, channels = 0, bits = 0;
  ASSERT_EQ(sound->GetFormat(&kind, &format, &channels, &bits), kAudioOk);
  EXPECT_EQ(channels, 2);
  void* region = nullptr;
  uint32_t got = 0;
  // Taken from the sound's reported format, so the lock length holds for other sample widths too;
  // 16-bit stereo gives 4 bytes.
  const uint32_t bytesPerFrame = static_cast<uint32_t>(bits / 8 * channels);
  // 4800 frames are five ticks, which stay inside row 0, so a nonzero byte must come from its
  // notes.
  ASSERT_EQ(sound->Lock(0, 4800 * bytesPerFrame, &region, nullptr, &got, nullptr), kAudioOk);
  bool heard = false;
  for (uint32_t k = 0; k < got && !heard; ++k) heard = static_cast<const unsigned char*>(region)[k] != 0;
  sound->Unlock(region, nullptr, got, 0);
  EXPECT_TRUE(heard) << "the first row's notes were rendered into the sample";
  EXPECT_EQ(sound->Release(), kAudioOk);
}

// Built on AudioMemoryTest and not on TrackerTest, whose SetUp would create the engine before the
// test could install TestHeap.
class TrackerAllocationTest : public AudioMemoryTest {};

TEST_F(TrackerAllocationTest, AFailedAllocationAnywhereRefusesTheModuleAndFreesEverything) {
  TestHeap::Get().Install();
  AudioEngine* engine = nullptr;
  ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
  ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
  ASSERT_EQ(engine->Init(8, 0, nullptr), kAudioOk);
  XmFileRecipe xm;
  xm.channels = 2;
  XmInstrumentRecipe instrument;
  XmSampleRecipe sample;
  sample.data.assign(100, 7);
  instrument.samples.push_back(sample);
  xm.instruments.push_back(instrument);
  xm.AddPattern(8);
  xm.Cell(0, 0, 0) = {49, 1, 0, 0, 0};
  ModFileRecipe mod = NoteSong();
  // Both a MOD and an XM are tried, as the XM adds an instrument layer above its samples.
  for (const std::vector<unsigned char>& bytes : {mod.Build(), xm.Build()}) {
    // Warmed once, so that what the engine keeps after a first module is not counted.
    SoundCreateInfo info;
    info.length = static_cast<uint32_t>(bytes.size());
    SoundResource* warm = nullptr;
    ASSERT_EQ(engine->CreateSoundResource(bytes.data(), kSoundOpenMemory | kSoundDecodeFull, &info, &warm), kAudioOk);
    EXPECT_EQ(warm->Release(), kAudioOk);
    const int refused = CreateSoundRefusingEachAllocation(engine, bytes, kSoundOpenMemory | kSoundDecodeFull, &info, 4000);
    ASSERT_GE(refused, 0);
    // A floor and not an exact count: it catches a run that refused hardly anything, without tying
    // the test to the precise number of allocations.
    EXPECT_GE(refused, 30) << "every allocation of the codec, its sounds, units and channels was refused once";
  }
  EXPECT_EQ(engine->Release(), kAudioOk);
}

}  // namespace
