/*
 * Tests voices played in software, from a single channel's graph edits up to a sound heard in the
 * mix. The first fixture wires a SoftwareChannel by hand to a bare graph, with fakes for the
 * decoder pool and the reverb sends. Start and Stop queue graph changes there, so its tests count
 * the queue, or apply it before walking a unit's inputs. ComputeDirectPath is tested as a plain
 * function of its inputs, and DspChannel by stepping its position through time. The second fixture
 * runs a real engine that plays a WAV built in memory, and each test pulls blocks of 1024 frames
 * with MixIntoOutput.
 */
#include "audio/engine/core/software_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/engine/codecs/raw_data_codec.h"
#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/dsp_channel.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/reverb_send_table.h"
#include "audio/engine/core/reverb_voice_sends.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/software_channel_constants.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_reader_unit.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/filter_effects.h"
#include "audio/engine/dsp/frequency_analyzer.h"
#include "audio/engine/dsp/graph_change_queue.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"
#include "audio/engine/tests/core/mono_float_sample.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

// Hands out one reader, counting takes and returns.
class OneReaderPool : public DecoderPoolSource {
 public:
  // A take is counted even when it fails. The same reader is handed out again without having been
  // returned, which lets a channel be started twice in a row.
  int32_t TakeReader(int32_t, SoundReaderUnit** out) override {
    ++takes;
    *out = reader;
    return reader != nullptr ? kAudioOk : kAudioNoFreeSlot;
  }
  // The argument is ignored because there is one reader, and it stays owned by the fixture.
  void ReturnReader(SoundReaderUnit*) override { ++returns; }
  SoundReaderUnit* reader = nullptr;
  int takes = 0;
  int returns = 0;
};

// Four instances with a unit each and the send records of a few voices.
class FakeReverbTable : public ReverbSendTable {
 public:
  EffectUnit* InstanceUnit(int32_t instance) override { return instance < kReverbSetInstances ? units[instance] : nullptr; }
  // An instance above 3 and a voice index outside 0 to 3 give different errors, and in both cases
  // *out is left as it was.
  int32_t Find(int32_t instance, int32_t voiceIndex, ReverbSendRecord** out) override {
    if (instance > 3) return kAudioBadReverbInstance;
    if (voiceIndex < 0 || voiceIndex >= 4) return kAudioInvalidArgument;
    *out = &records[instance][voiceIndex];
    return kAudioOk;
  }
  // The connection is written after the copy because the copied record has a connection of its own
  // that would overwrite it. A null record keeps the stored level and flags and changes the
  // connection alone, which is what ClearConnection relies on.
  int32_t Store(int32_t instance, int32_t voiceIndex, const ReverbSendRecord* record, Connection* connection) override {
    ReverbSendRecord* stored = nullptr;
    const int32_t result = Find(instance, voiceIndex, &stored);
    if (result != kAudioOk) return result;
    if (record != nullptr) *stored = *record;
    stored->connection = connection;
    return kAudioOk;
  }
  int32_t ClearConnection(int32_t instance, int32_t voiceIndex) override { return Store(instance, voiceIndex, nullptr, nullptr); }
  EffectUnit* units[kReverbSetInstances] = {};
  ReverbSendRecord records[kReverbSetInstances][4];
};

class SoftwareChannelTest : public GraphTest {
 protected:
  // The order matters: the engine must exist before the group head is made, and both before Init,
  // which takes the head as the unit the channel feeds.
  void SetUp() override {
    GraphTest::SetUp();
    MakeEngine();
    groupHead_ = MakeOutput();
    channel_.engine = &engine_;
    ASSERT_EQ(channel_.Init(0, nullptr, nullptr, groupHead_), kAudioOk);
    // The graph here has no output unit: the group head's passes are the playback unit's clock.
    channel_.Playback()->clockUnit = groupHead_;
  }
  // The channel goes first, while the sound, the reader and the reverb units it may refer to still
  // exist. The reader's player is released through the reader, so it has to go before the reader
  // itself.
  void TearDown() override {
    channel_.Release();
    engine_.reverbSets = nullptr;
    if (reader_ != nullptr && reader_->player != nullptr) reader_->player->Release(false);
    if (reader_ != nullptr) reader_->Release(false);
    for (SoundResource* sound : sounds_) sound->Release();
    GraphTest::TearDown();
  }
  // The fixture owns the sample and releases it in TearDown, so tests must not. A null result is
  // passed on and not recorded.
  SampleSound* Sample(uint32_t frames, uint32_t mode = 0) {
    SampleSound* sample = MakeMonoFloatSample(&engine_, frames, mode);
    if (sample != nullptr) sounds_.push_back(sample);
    return sample;
  }
  // Sets by hand the three fields a channel needs before Start. The mode is a copy, so a later
  // change to the channel's mode leaves the sound's alone.
  void Bind(SoundResource* sound) {
    channel_.sound = sound;
    channel_.mode = sound->mode;
    channel_.voice = &voice_;
  }
  // Changes queued since the last call.
  int32_t Queued() {
    // With 6 changes pending and 2 seen before, this returns 4 and remembers 6. Tests also call it
    // just to move the baseline past earlier changes. Applying the queue empties it, so seen_ must
    // then go back to 0.
    const int32_t now = engine_.changes.PendingCount();
    const int32_t queued = now - seen_;
    seen_ = now;
    return queued;
  }
  bool Active(const EffectUnit* unit) const { return (unit->flags.load() & kUnitActive) != 0; }
  // The engine's standard reverb set: four instances fed by the channels.
  void MakeReverbs() {
    // Call this before Start, which makes the sends. The engine is given pointers to fixture
    // members, and TearDown clears its pointer again.
    for (EffectUnit*& unit : reverb_.units) unit = MakeOutput();
    sets_.standard = &reverb_;
    engine_.reverbSets = &sets_;
  }
  FakeReverbTable reverb_;
  ReverbSendSets sets_;

  EffectUnit* groupHead_ = nullptr;
  SoftwareChannel channel_;
  Voice voice_;
  SoundReaderUnit* reader_ = nullptr;
  ReaderSharedRecord shared_;
  std::vector<SoundResource*> sounds_;
  int32_t seen_ = 0;
};

TEST_F(SoftwareChannelTest, InitMakesTheHeadAndThePlaybackUnitButNoFiltersTheEngineLacks) {
  ASSERT_NE(channel_.Head(), nullptr);
  ASSERT_NE(channel_.Playback(), nullptr);
  // This engine was not set up with the low-pass option, so the channel has no such unit.
  EXPECT_EQ(channel_.LowPass(), nullptr);
  // A negative frequency plays backwards, so the lower bound mirrors the upper one.
  EXPECT_EQ(channel_.minFrequency, -channel_.maxFrequency);
  EXPECT_EQ(channel_.Playback()->finishedTick, 0u) << "marked finished until a sound starts";
}

TEST_F(SoftwareChannelTest, ASampleVoiceChainsHeadToPlaybackAndFeedsTheGroup) {
  Bind(Sample(1000));
  Queued();
  ASSERT_EQ(channel_.Start(), kAudioOk);
  // Inputs of head and playback unit disconnected, then group <- head and head <- playback.
  EXPECT_EQ(Queued(), 4);
  // Inputs are walked after the queue is applied, since Start has only queued the connections so
  // far.
  ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  seen_ = 0;
  EffectUnit* input = nullptr;
  ASSERT_EQ(channel_.Head()->GetInput(0, &input, nullptr, true), kAudioOk);
  EXPECT_EQ(input, channel_.Playback());
  ASSERT_EQ(groupHead_->GetInput(0, &input, nullptr, true), kAudioOk);
  EXPECT_EQ(input, channel_.Head());
  EXPECT_NE(channel_.GroupConnection(), nullptr);
  EXPECT_EQ(channel_.SendSource(), channel_.Playback());
  EXPECT_TRUE(Active(channel_.Head()));
  EXPECT_TRUE(Active(channel_.Playback()));
  bool playing = false;
  ASSERT_EQ(channel_.IsPlaying(&playing), kAudioOk);
  EXPECT_TRUE(playing);
  ASSERT_EQ(channel_.Stop(), kAudioOk);
  // No changes are applied after Stop, so the active flag and the group connection must be cleared
  // by the call itself.
  EXPECT_FALSE(Active(channel_.Head()));
  EXPECT_EQ(channel_.GroupConnection(), nullptr);
  ASSERT_EQ(channel_.IsPlaying(&playing), kAudioOk);
  EXPECT_FALSE(playing);
}

TEST_F(SoftwareChannelTest, ACompressedVoiceStartedTwiceReusesItsUnitsDisconnectingFirst) {
  // The sample is made as float and then relabelled as ADPCM. No block is mixed in this test, so
  // just the set-up of the decoder is exercised.
  SoundResource* sound = Sample(1000, kSoundCompressedInMemory);
  sound->format = kSampleFormatImaAdpcm;
  PluginRegistry registry;
  ASSERT_EQ(SoundReaderUnit::Create(&engine_, &shared_, &reader_), kAudioOk);
  // A pooled decoder's own instance, as the engine's pools make it.
  ASSERT_EQ(registry.CreateCodecInstance(GetRawDataCodecDescriptor(), &reader_->codec), kAudioOk);
  // This record starts zeroed and hangs on the reader's codec, so the values found in it later
  // must have been copied from the sound's format by Start.
  WaveFormatRecord readerFormat{};
  reader_->codec->state.waveFormats = &readerFormat;
  // The sound's own codec: the reader takes its wave format and block size.
  CodecInstance* soundCodec = nullptr;
  ASSERT_EQ(registry.CreateCodecInstance(GetWavCodecDescriptor(), &soundCodec), kAudioOk);
  WaveFormatRecord soundFormat{};
  soundFormat.format = kSampleFormatImaAdpcm;
  soundFormat.channels = 1;
  soundFormat.rate = 22050;
  soundCodec->state.waveFormats = &soundFormat;
  soundCodec->compressedBlockBytes = 36;
  sound->codec = soundCodec;
  // The codec is marked as shared and the test keeps ownership of it, releasing it at the end.
  sound->codecShared = true;
  OneReaderPool pool;
  pool.reader = reader_;
  channel_.decoderPools = &pool;
  Bind(sound);
  Queued();
  // There is no Stop between the two starts, so the second finds the reader, its player and the
  // group connection still in place.
  for (int start = 0; start < 2; ++start) {
    ASSERT_EQ(channel_.Start(), kAudioOk) << start;
    // Two inputs disconnected, then the connections: the group's only the first time (the head
    // still feeds it the second).
    const int32_t expected = start == 0 ? 4 : 3;
    EXPECT_EQ(Queued(), expected);
    int index = 0;
    int32_t kinds[4] = {};
    const int32_t pending = engine_.changes.PendingCount();
    // The pending list is circular and ends at its own head. Older changes come first, so just the
    // last ones are kept: with 7 pending and 3 expected, entries 4, 5 and 6 land in kinds 0, 1 and
    // 2.
    for (AudioListNode* node = engine_.changes.pending.next; node != &engine_.changes.pending; node = node->next, ++index)
      if (index >= pending - expected) kinds[index - (pending - expected)] = static_cast<GraphChange*>(node->owner)->kind;
    // The disconnects must come before the connections, because in the other order they would
    // remove the inputs just made.
    EXPECT_EQ(kinds[0], kGraphChangeDisconnectInputs);
    EXPECT_EQ(kinds[1], kGraphChangeDisconnectInputs);
    for (int k = 2; k < expected; ++k) EXPECT_EQ(kinds[k], kGraphChangeConnectChecked);
    EXPECT_EQ(channel_.PooledReader(), reader_);
    // The blocks are decoded to PCM that the decoder's player plays at the voice's rate.
    ASSERT_NE(reader_->player, nullptr);
    EXPECT_EQ(channel_.SendSource(), reader_->player);
  }
  EXPECT_EQ(readerFormat.format, kSampleFormatImaAdpcm);
  EXPECT_EQ(readerFormat.rate, 22050);
  EXPECT_EQ(reader_->codec->compressedBlockBytes, 36u);
  // Each start takes a reader, but the one Stop gives back a single reader, so takes and returns
  // differ by one here.
  EXPECT_EQ(pool.takes, 2);
  ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  int32_t inputs = 0;
  ASSERT_EQ(channel_.Head()->GetInputCount(&inputs, true), kAudioOk);
  EXPECT_EQ(inputs, 1) << "the second start left one chain, not two";
  ASSERT_EQ(groupHead_->GetInputCount(&inputs, true), kAudioOk);
  EXPECT_EQ(inputs, 1) << "the head feeds its group once";
  ASSERT_EQ(channel_.Stop(), kAudioOk);
  EXPECT_EQ(pool.returns, 1);
  EXPECT_EQ(channel_.PooledReader(), nullptr);
  // Both format records are locals, so the codecs must let go of them before they are released.
  // The reader's codec lives on until TearDown, after this function has returned.
  reader_->codec->state.waveFormats = nullptr;
  soundCodec->state.waveFormats = nullptr;
  CodecInstance::Release(soundCodec);
  // The codec is gone by now, and TearDown still releases the sound, which must not find the old
  // pointer.
  sound->codec = nullptr;
}

TEST_F(SoftwareChannelTest, ACompressedVoiceWithoutDecoderPoolsIsRefused) {
  SoundResource* sound = Sample(64, kSoundCompressedInMemory);
  sound->format = kSampleFormatImaAdpcm;
  Bind(sound);
  EXPECT_EQ(channel_.Start(), kAudioUnsupported);
  // Plain PCM is refused as well, so it is the compressed-in-memory mode that calls for a pool,
  // not the sample format.
  sound->format = kSampleFormatPcm16;
  EXPECT_EQ(channel_.Start(), kAudioUnsupported);
}

TEST_F(SoftwareChannelTest, TheNoSendsBitLeavesNoSendsAndNoSendSource) {
  MakeReverbs();
  Bind(Sample(100));
  // The bit is read by Start, so it has to be set before the call. Clearing it later takes effect
  // at the next start.
  channel_.flags |= kChannelNoReverbSends;
  Queued();
  ASSERT_EQ(channel_.Start(), kAudioOk);
  EXPECT_EQ(channel_.SendSource(), nullptr);
  EXPECT_EQ(Queued(), 4) << "the chain only";
  for (int i = 0; i < kReverbSetInstances; ++i) EXPECT_EQ(reverb_.records[i][0].connection, nullptr);
  channel_.Stop();
  channel_.flags &= ~kChannelNoReverbSends;
  // Drops the changes queued by Stop, so that the next count covers Start alone.
  Queued();
  ASSERT_EQ(channel_.Start(), kAudioOk);
  EXPECT_EQ(Queued(), 4 + kReverbSetInstances) << "one send into each instance";
  EXPECT_EQ(channel_.SendSource(), channel_.Playback());
  for (int i = 0; i < kReverbSetInstances; ++i) EXPECT_NE(reverb_.records[i][0].connection, nullptr);
  // The send source goes with the playback unit's removal: only the records are cleared.
  ASSERT_EQ(channel_.Stop(), kAudioOk);
  for (int i = 0; i < kReverbSetInstances; ++i) EXPECT_EQ(reverb_.records[i][0].connection, nullptr);
  EXPECT_EQ(channel_.SendSource(), nullptr);
}

TEST_F(SoftwareChannelTest, AModuleVoicesStopLeavesTheSendRecordsAlone) {
  MakeReverbs();
  Bind(Sample(100));
  ASSERT_EQ(channel_.Start(), kAudioOk);
  for (int i = 0; i < kReverbSetInstances; ++i) ASSERT_NE(reverb_.records[i][0].connection, nullptr);
  // The records under the module voice's slot are another voice's.
  voice_.voiceFlags |= kVoiceModuleOwned;
  ASSERT_EQ(channel_.Stop(), kAudioOk);
  for (int i = 0; i < kReverbSetInstances; ++i) EXPECT_NE(reverb_.records[i][0].connection, nullptr);
  // Makes the voice an ordinary one again before TearDown releases the channel.
  voice_.voiceFlags &= ~kVoiceModuleOwned;
}

TEST_F(SoftwareChannelTest, ReverbPropertiesSetTheNamedInstancesLevels) {
  MakeReverbs();
  Bind(Sample(100));
  ASSERT_EQ(channel_.Start(), kAudioOk);
  voice_.volume = 1.0f;
  ReverbVoiceProperties properties;
  // Levels are in hundredths of a decibel, so the factor is 10^(level / 2000): -2000 gives 0.1 and
  // -4000 gives 0.01. The voice volume is 1, so the factors reach the connections unchanged.
  properties.direct = -2000;
  properties.room = -4000;
  // This bit picks instance 2, as the record checked below shows. The same bit must be set in the
  // structure passed for reading, because it tells the getter which instance's room level to
  // return.
  properties.flags = 0x40;
  ASSERT_EQ(channel_.SetReverbProperties(&properties), kAudioOk);
  EXPECT_FLOAT_EQ(voice_.directLevel, 0.1f);
  EXPECT_FLOAT_EQ(channel_.GroupConnection()->matrix.scale, 0.1f) << "the direct level reaches the group connection";
  EXPECT_EQ(reverb_.records[2][0].flags, 0x40u);
  EXPECT_FLOAT_EQ(reverb_.records[2][0].connection->matrix.scale, 0.01f);
  ReverbVoiceProperties read;
  read.flags = 0x40;
  ASSERT_EQ(channel_.GetReverbProperties(&read), kAudioOk);
  EXPECT_EQ(read.room, -4000);
  EXPECT_EQ(channel_.SetReverbProperties(nullptr), kAudioInvalidArgument);
}

TEST_F(SoftwareChannelTest, APausedChannelKeepsEveryUnitInactiveWhenPlayed) {
  Bind(Sample(100));
  // The pause is set before Start, so both Start and Play have to respect it and leave the units
  // inactive until it is lifted.
  ASSERT_EQ(channel_.SetPaused(true), kAudioOk);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  ASSERT_EQ(channel_.Play(), kAudioOk);
  EXPECT_FALSE(Active(channel_.Head()));
  EXPECT_FALSE(Active(channel_.Playback()));
  bool paused = false;
  ASSERT_EQ(channel_.GetPaused(&paused), kAudioOk);
  EXPECT_TRUE(paused);
  ASSERT_EQ(channel_.SetPaused(false), kAudioOk);
  EXPECT_TRUE(Active(channel_.Head()));
  ASSERT_EQ(channel_.GetPaused(&paused), kAudioOk);
  EXPECT_FALSE(paused);
}

TEST_F(SoftwareChannelTest, SpectrumSizesMustBePowersOfTwo) {
  Bind(Sample(100));
  std::vector<float> values(8192);
  EXPECT_EQ(channel_.GetSpectrum(values.data(), 50, 0, 0), kAudioInvalidArgument);
  EXPECT_EQ(channel_.GetSpectrum(values.data(), 64, 1, 0), kAudioInvalidArgument) << "a mono sound has channel 0 only";
  EXPECT_EQ(channel_.GetSpectrum(values.data(), 64, 0, 0), kAudioOk);
  // The arguments stay valid here, so the error can come just from the missing sound.
  channel_.sound = nullptr;
  EXPECT_EQ(channel_.GetSpectrum(values.data(), 64, 0, 0), kAudioInvalidHandle);
  // The analyzer belongs to the process and not to the channel, so the fixture's TearDown would
  // leave it behind.
  FreeProcessSpectrumAnalyzer();
}

TEST_F(SoftwareChannelTest, FrequencyIgnoresDopplerWithoutThreeDPanning) {
  Bind(Sample(100));
  ASSERT_EQ(channel_.Start(), kAudioOk);
  voice_.dopplerFactor = 3.0f;
  // The pan level decides whether doppler counts: at 0 the rate stays 22050, and at 1 it becomes
  // 22050 * 3 = 66150.
  voice_.panLevel3D = 0.0f;
  channel_.mode |= 0x10;
  ASSERT_EQ(channel_.SetFrequency(22050.0f), kAudioOk);
  EXPECT_EQ(channel_.Playback()->frequency, 22050.0f);
  voice_.panLevel3D = 1.0f;
  ASSERT_EQ(channel_.SetFrequency(22050.0f), kAudioOk);
  EXPECT_EQ(channel_.Playback()->frequency, 66150.0f);
  // A request far below the range is held at the lower bound. The playback unit then stores the
  // size of the rate in frequency and its sign in direction.
  ASSERT_EQ(channel_.SetFrequency(-1e9f), kAudioOk);
  EXPECT_EQ(channel_.Playback()->frequency, channel_.maxFrequency) << "the range is symmetric";
  EXPECT_EQ(channel_.Playback()->direction, 1) << "backwards";
}

TEST_F(SoftwareChannelTest, AMutedVoicePutsZeroOnTheGroupConnectionAndEverySend) {
  MakeReverbs();
  Bind(Sample(100));
  ASSERT_EQ(channel_.Start(), kAudioOk);
  ASSERT_NE(channel_.GroupConnection(), nullptr);
  // The factor for -2000 is 0.1, so at volume 0.5 this send gets 0.05. Instance 0 keeps its
  // default level and gets the full 0.5.
  reverb_.records[2][0].level = -2000;  // a tenth
  ASSERT_EQ(channel_.SetVolume(0.5f), kAudioOk);
  EXPECT_FLOAT_EQ(channel_.GroupConnection()->matrix.scale, 0.5f);
  // A 2D voice sends its level times its volume.
  EXPECT_FLOAT_EQ(reverb_.records[0][0].connection->matrix.scale, 0.5f);
  EXPECT_FLOAT_EQ(reverb_.records[2][0].connection->matrix.scale, 0.05f);
  voice_.voiceFlags |= kVoiceEffectivelyMuted;
  ASSERT_EQ(channel_.SetVolume(0.5f), kAudioOk);
  EXPECT_EQ(channel_.GroupConnection()->matrix.scale, 0.0f);
  for (int i = 0; i < kReverbSetInstances; ++i) EXPECT_EQ(reverb_.records[i][0].connection->matrix.scale, 0.0f) << i;
  // The mute is lifted while updates are suppressed. The scale would return to 0.5 if the setter
  // did its work, so a scale still at zero proves it was skipped, although the call reports
  // success.
  channel_.updateSuppression = 1;
  voice_.voiceFlags &= ~kVoiceEffectivelyMuted;
  ASSERT_EQ(channel_.SetVolume(0.5f), kAudioOk);
  EXPECT_EQ(channel_.GroupConnection()->matrix.scale, 0.0f) << "suppressed setters do nothing";
}

TEST(DirectPath, MutingAndThreeDFactorsFollowTheirRules) {
  DirectPathInputs in;
  in.volume = 0.8f;
  in.distanceGain = 0.25f;
  in.coneGain = 0.5f;
  in.panLevel = 0.0f;
  EXPECT_FLOAT_EQ(ComputeDirectPath(in).volume, 0.8f) << "L = 0: no 3D attenuation";
  in.panLevel = 1.0f;
  // At full pan level all three factors multiply: 0.8 * 0.25 * 0.5 = 0.1.
  EXPECT_FLOAT_EQ(ComputeDirectPath(in).volume, 0.8f * 0.25f * 0.5f);
  in.muted = true;
  EXPECT_EQ(ComputeDirectPath(in).volume, 0.0f);
  in.muted = false;
  // Occlusion is not a 3D factor, so it still acts at pan level 0: 0.8 * 0.5 = 0.4.
  in.panLevel = 0.0f;
  in.directOcclusion = 0.5f;
  EXPECT_FLOAT_EQ(ComputeDirectPath(in).volume, 0.4f) << "without a low-pass occlusion scales the volume";
  in.hasLowPass = true;
  const DirectPathLevels filtered = ComputeDirectPath(in);
  EXPECT_FLOAT_EQ(filtered.volume, 0.8f) << "with a low-pass occlusion acts through the filter";
  EXPECT_TRUE(filtered.lowPassEnabled);
  // The cutoff follows the square of what passes: 0.5 * 0.5 = 0.25 of the maximum.
  EXPECT_FLOAT_EQ(filtered.lowPassCutoff, 0.25f * kSoftwareChannelMaxCutoff);
}

TEST(DirectPath, TheDistanceFilterAndTheLowPassBypass) {
  DirectPathInputs in;
  in.hasLowPass = true;
  in.hasHighPass = true;
  EXPECT_FALSE(ComputeDirectPath(in).lowPassEnabled) << "o' = 1 and h = 0: bypassed";
  EXPECT_FALSE(ComputeDirectPath(in).highPassEnabled);
  in.distanceFilter = true;
  in.minDistance = 10.0f;
  in.maxDistance = 30.0f;
  in.distance = 20.0f;
  in.distanceCutoff = 1010.0f;
  // Distance 20 lies halfway between 10 and 30, and the fraction is squared: 0.5 * 0.5 = 0.25. The
  // high-pass rises a quarter of the way from 10 to 1010, which is 260, and the low-pass sits a
  // quarter of the way from 1010 up to the maximum.
  const DirectPathLevels halfway = ComputeDirectPath(in);
  EXPECT_TRUE(halfway.highPassEnabled);
  EXPECT_FLOAT_EQ(halfway.highPassCutoff, 10.0f + 0.25f * 1000.0f);
  EXPECT_TRUE(halfway.lowPassEnabled);
  EXPECT_FLOAT_EQ(halfway.lowPassCutoff, 1010.0f + 0.25f * (kSoftwareChannelMaxCutoff - 1010.0f));
  in.distance = 5.0f;
  EXPECT_FALSE(ComputeDirectPath(in).highPassEnabled) << "nearer than the minimum";
  EXPECT_FALSE(ComputeDirectPath(in).lowPassEnabled);
  // Beyond the maximum distance the fraction is held at 1, so the high-pass ends at 10 + 1000 =
  // 1010 and climbs no further.
  in.distance = 40.0f;
  EXPECT_FLOAT_EQ(ComputeDirectPath(in).highPassCutoff, 1010.0f);
  // Going back inside the minimum distance silences the distance filter, so what follows shows the
  // low-pass gain and the listener angle on their own.
  in.distance = 5.0f;
  in.lowPassGain = 0.5f;
  EXPECT_TRUE(ComputeDirectPath(in).lowPassEnabled) << "o' below 1";
  in.lowPassGain = 1.0f;
  in.listenerAngleFilter = true;
  in.panLevel = 1.0f;
  in.listenerAngle = 180.0f;
  EXPECT_FLOAT_EQ(ComputeDirectPath(in).lowPassCutoff, in.behindCutoff);
  // Straight behind, at 180, the cutoff is behindCutoff itself. At 135 it is the midpoint between
  // that and the maximum, so here the fraction is not squared.
  in.listenerAngle = 135.0f;
  EXPECT_FLOAT_EQ(ComputeDirectPath(in).lowPassCutoff, in.behindCutoff + 0.5f * (kSoftwareChannelMaxCutoff - in.behindCutoff));
}

TEST_F(SoftwareChannelTest, ADspChannelWithLoopCountZeroStopsAtTheLoopEnd) {
  DspChannel dsp;
  dsp.engine = &engine_;
  ASSERT_EQ(dsp.Init(0, nullptr, nullptr, groupHead_), kAudioOk);
  SoundResource* sound = Sample(100000);
  dsp.voice = &voice_;
  dsp.sound = sound;
  ASSERT_EQ(dsp.Start(), kAudioOk);
  // The loop fields are set after Start, so the updates work with exactly these values. The loop
  // ends at 1000 + 4000 = 5000.
  dsp.mode = kSoundLoopNormal;
  dsp.loopStart = 1000;
  dsp.loopLength = 4000;
  dsp.loopCount = 1;
  voice_.frequency = 44100.0f;
  ASSERT_EQ(dsp.Update(100), kAudioOk);  // 4410
  EXPECT_EQ(dsp.position, 4410u);
  // 20 ms add 882 frames, and 5292 - 4000 = 1292 keeps the 292 frames of overshoot, so the loop
  // does not drift.
  ASSERT_EQ(dsp.Update(20), kAudioOk);  // 5292: past the end once, back by the length
  EXPECT_EQ(dsp.position, 1292u);
  EXPECT_EQ(dsp.loopCount, 0);
  // 1292 + 4410 = 5702 passes the end with no loops left, so the position is held at 5000 and the
  // playing flag is cleared.
  ASSERT_EQ(dsp.Update(100), kAudioOk);  // 5702: no passes left
  EXPECT_EQ(dsp.position, 5000u);
  EXPECT_EQ(dsp.flags & kChannelPlaying, 0u);
  ASSERT_EQ(dsp.Update(100), kAudioOk);
  EXPECT_EQ(dsp.position, 5000u) << "a stopped channel stays";
  // This channel is a local that feeds the fixture's group head, so it must leave the graph before
  // TearDown takes the graph apart.
  dsp.Release();
}

// The whole path: a WAV file created as a sound, played on a voice through the engine's own mixer.
class SoftwareChannelEngineTest : public EngineSoundTest {
 protected:
  static constexpr int kRate = 48000;

  // An engine mixing float at kRate with no device and no stream thread, and a mono 16-bit WAV of
  // `frames` frames (frame i holds frame(i)) opened from memory as its sound.
  template <typename Frame>
  void StartWithWav(uint32_t frames, Frame frame, uint32_t initFlags = kAudioInitNoStreamThread) {
    // An ASSERT that fails in this helper returns from the helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ByteWriter samples;
    for (uint32_t i = 0; i < frames; ++i) samples.U16(static_cast<uint16_t>(frame(i)));
    WavWriter wav;
    wav.Format(kWaveTagPcm, 1, kRate, 2, 16);
    wav.Data(samples.bytes);
    // This buffer is gone when the helper returns, so the tests count on the sound not reading it
    // afterwards.
    const std::vector<unsigned char> bytes = wav.Finish();
    ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
    // The output kind and the mix format have to be chosen before Init, which starts the engine
    // with them.
    ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
    ASSERT_EQ(engine->SetMixFormat(kRate, kSampleFormatFloat, 0, 0, 1), kAudioOk);
    ASSERT_EQ(engine->Init(8, initFlags, nullptr), kAudioOk);
    SoundCreateInfo info;
    // A block of memory has no size of its own to ask for, so the length has to be given.
    info.length = static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(engine->CreateSoundResource(bytes.data(), kSoundOpenMemory | kSoundLoopOff | kSound2D, &info, &sound),
              kAudioOk);
  }
  // The sound on a voice, the voice's head unit and what fed the head after one mixed block.
  void PlayAndMixOnce(Voice** voice, EffectUnit** head, EffectUnit** fed, std::vector<float>* block) {
    VoiceHandle handle = 0;
    ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
    ASSERT_EQ(ResolveVoiceHandle(handle, voice), kAudioOk);
    ASSERT_EQ((*voice)->GetHeadUnit(head), kAudioOk);
    ASSERT_NE(*head, nullptr);
    int32_t channels = 0;
    engine->GetMixFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
    block->assign(1024 * static_cast<size_t>(channels), 0.0f);
    // One block is mixed before the input is read, so that the connections made by playing are in
    // place.
    ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block->data(), 1024), kAudioOk);
    ASSERT_EQ((*head)->GetInput(0, fed, nullptr, true), kAudioOk);
    ASSERT_NE(*fed, nullptr);
  }
  static int16_t Sine(double hz, uint32_t i) {
    // The peak of 16000 is a little under half of the 16-bit range, which leaves room before the
    // samples could overflow.
    return static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * hz * i / kRate)));
  }

};

TEST_F(SoftwareChannelEngineTest, AToneFileIsHeardThroughTheEnginesMix) {
  constexpr uint32_t kToneFrames = 24000;
  ASSERT_NO_FATAL_FAILURE(StartWithWav(kToneFrames, [](uint32_t i) { return Sine(1000.0, i); }));
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  int32_t channels = 0;
  engine->GetMixFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
  ASSERT_GT(channels, 0);
  std::vector<float> mixed;
  std::vector<float> block(1024 * static_cast<size_t>(channels));
  // 40 blocks give 40960 frames, well past the 24000 of the tone, so the recording holds both the
  // sound and the silence after it. The first channel alone is kept.
  for (int pass = 0; pass < 40; ++pass) {
    ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
    for (size_t f = 0; f < 1024; ++f) mixed.push_back(block[f * static_cast<size_t>(channels)]);
  }
  // The tone's frequency dominates the first half second; after it, silence.
  auto power = [&](double hz, size_t from, size_t count) {
    // Correlates the recording with a cosine and a sine of the given frequency. The sum of the
    // squares does not depend on phase, so a small delay in the mixer does not matter.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i) {
      re += mixed[from + i] * std::cos(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
      im += mixed[from + i] * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
    }
    return re * re + im * im;
  };
  // The window runs from frame 2048 to 18432, which lies inside the tone and clear of its start.
  const double tone = power(1000.0, 2048, 16384);
  EXPECT_GT(tone, 1e3);
  EXPECT_GT(tone, 100.0 * power(1500.0, 2048, 16384));
  double after = 0.0;
  // The extra 1024 frames let the tail of the tone pass before silence is demanded.
  for (size_t i = kToneFrames + 1024; i < mixed.size(); ++i) after = std::max(after, static_cast<double>(std::fabs(mixed[i])));
  EXPECT_LT(after, 1e-4);
  // A voice moved to another group feeds it once, and the master group no more.
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
  MixGroup* group = nullptr;
  ASSERT_EQ(engine->CreateMixGroup("moved", &group), kAudioOk);
  EffectUnit* groupHead = nullptr;
  EffectUnit* masterHead = nullptr;
  ASSERT_EQ(group->GetHeadUnit(&groupHead), kAudioOk);
  ASSERT_EQ(engine->masterGroup->GetHeadUnit(&masterHead), kAudioOk);
  int32_t before = 0;
  // Other units may feed the master head too, so the test compares with this count and not with a
  // fixed number.
  ASSERT_EQ(masterHead->GetInputCount(&before, true), kAudioOk);
  ASSERT_EQ(voice->SetMixGroup(group, true), kAudioOk);
  int32_t inputs = 0;
  ASSERT_EQ(groupHead->GetInputCount(&inputs, true), kAudioOk);
  EXPECT_EQ(inputs, 1);
  int32_t left = 0;
  ASSERT_EQ(masterHead->GetInputCount(&left, true), kAudioOk);
  EXPECT_EQ(left, before - 1);
}

// A unit inserted at a voice's head stands between the head and what fed it, and the voice is
// still heard through it; released, the unit leaves the chain.
// With the engine's low-pass option a voice plays through the built-in two-pole low-pass, which
// stays bypassed until occlusion closes it to the square of what passes.
TEST_F(SoftwareChannelEngineTest, OcclusionClosesTheBuiltInLowPassOfTheVoice) {
  // Samples that alternate in sign form a tone at half the mix rate, 24000 Hz, where a low-pass
  // cuts hardest. The four blocks mixed here use 4096 of the 4800 frames, so a quieter result
  // cannot come from the sound running out.
  ASSERT_NO_FATAL_FAILURE(StartWithWav(4800, [](uint32_t i) { return (i % 2 == 0) ? 8000 : -8000; },
                                       kAudioInitNoStreamThread | kAudioInitLowPass));
  Voice* voice = nullptr;
  EffectUnit* head = nullptr;
  EffectUnit* fed = nullptr;
  std::vector<float> block;
  ASSERT_NO_FATAL_FAILURE(PlayAndMixOnce(&voice, &head, &fed, &block));
  EXPECT_EQ(fed->descriptor.effectType, kEffectTypeTwoPoleLowPass);
  EXPECT_NE(fed->flags.load() & kUnitBypassed, 0u) << "nothing to filter yet";
  ASSERT_EQ(voice->channels[0]->SetOcclusion(0.5f, 0.0f), kAudioOk);
  EXPECT_EQ(fed->flags.load() & kUnitBypassed, 0u);
  float cutoff = 0.0f;
  ASSERT_EQ(fed->GetParameterFloat(0, &cutoff, nullptr, 0), kAudioOk);
  EXPECT_NEAR(cutoff, 0.25f * kSoftwareChannelMaxCutoff, 1.0f);
  // The occluded Nyquist-rate tone is much quieter in the mix than before.
  float before = 0.0f, after = 0.0f;
  // The peak before occlusion must be taken now, because the loop below overwrites the block.
  for (float v : block) before = std::max(before, std::fabs(v));
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
  // Just the second half of the last block is measured, when the filter has had time to settle on
  // the new cutoff.
  for (size_t i = block.size() / 2; i < block.size(); ++i) after = std::max(after, std::fabs(block[i]));
  EXPECT_LT(after, 0.5f * before);
  ASSERT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
}

TEST_F(SoftwareChannelEngineTest, AUnitInsertedAtTheVoicesHeadTakesItsInput) {
  ASSERT_NO_FATAL_FAILURE(StartWithWav(48000, [](uint32_t i) { return Sine(500.0, i); }));
  Voice* voice = nullptr;
  EffectUnit* head = nullptr;
  EffectUnit* fed = nullptr;
  std::vector<float> block;
  ASSERT_NO_FATAL_FAILURE(PlayAndMixOnce(&voice, &head, &fed, &block));
  EXPECT_EQ(voice->InsertEffectUnit(nullptr), kAudioInvalidArgument);
  EffectUnit* unit = nullptr;
  ASSERT_EQ(CreateEffectUnitByType(engine, kEffectTypeMixPoint, &unit), kAudioOk);
  ASSERT_EQ(voice->InsertEffectUnit(unit), kAudioOk);
  EXPECT_EQ(voice->insertedUnit, unit);
  // Mixing a block carries out the insertion, after which the chain reads head, unit, and then the
  // unit that fed the head before.
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
  EffectUnit* now = nullptr;
  ASSERT_EQ(head->GetInput(0, &now, nullptr, true), kAudioOk);
  EXPECT_EQ(now, unit);
  EXPECT_NE(unit->flags.load() & kUnitInserted, 0u);
  EffectUnit* below = nullptr;
  ASSERT_EQ(unit->GetInput(0, &below, nullptr, true), kAudioOk);
  EXPECT_EQ(below, fed);
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
  float loudest = 0.0f;
  // A block of 1024 frames holds more than ten periods of the 500 Hz tone, so its peak is certain
  // to be in it.
  for (float value : block) loudest = std::max(loudest, std::fabs(value));
  EXPECT_GT(loudest, 0.1f) << "the voice is heard through the inserted unit";
  // Released while the voice plays, the unit leaves the voice's chain: its inserted unit becomes
  // the one behind, still heard.
  ASSERT_EQ(unit->Release(false), kAudioOk);
  EXPECT_EQ(voice->insertedUnit, fed);
  ASSERT_EQ(head->GetInput(0, &now, nullptr, true), kAudioOk);
  EXPECT_EQ(now, fed);
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
  loudest = 0.0f;
  for (float value : block) loudest = std::max(loudest, std::fabs(value));
  EXPECT_GT(loudest, 0.1f) << "the voice is heard without the released unit";
  ASSERT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
}

// Releasing a unit a voice plays stops that voice.
TEST_F(SoftwareChannelEngineTest, ReleasingTheUnitAVoicePlaysStopsTheVoice) {
  ASSERT_NO_FATAL_FAILURE(StartWithWav(48000, [](uint32_t i) { return Sine(500.0, i); }));
  // Room for 1024 frames of up to eight channels, since this test does not ask for the mix format.
  std::vector<float> block(1024 * 8);
  EffectUnit* played = nullptr;
  ASSERT_EQ(CreateEffectUnitByType(engine, kEffectTypeMixPoint, &played), kAudioOk);
  VoiceHandle unitHandle = 0;
  ASSERT_EQ(engine->PlayEffectUnit(-1, played, false, &unitHandle), kAudioOk);
  Voice* unitVoice = nullptr;
  // The voice must be looked up before the release, because the handle no longer resolves after
  // it.
  ASSERT_EQ(ResolveVoiceHandle(unitHandle, &unitVoice), kAudioOk);
  ASSERT_EQ(played->Release(false), kAudioOk);
  EXPECT_FALSE(unitVoice->Bound());
  EXPECT_EQ(ResolveVoiceHandle(unitHandle, &unitVoice), kAudioInvalidHandle);
  // One more block is mixed to show that the mixer still runs once the played unit has been
  // released.
  ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
}

// A voice given a start delay on the mix clock is silent until that frame, then plays.
TEST_F(SoftwareChannelEngineTest, ADelayedVoiceStartsAtItsMixClock) {
  constexpr uint32_t kToneFrames = 4800;
  // This is 10 blocks of 1024, so the start falls on a block boundary. The sound ends at 10240 +
  // 4800 = 15040, within the 20480 frames recorded below.
  constexpr uint32_t kStart = 10240;
  ASSERT_NO_FATAL_FAILURE(StartWithWav(kToneFrames, [](uint32_t) { return static_cast<int16_t>(16000); }));
  VoiceHandle handle = 0;
  // The voice is created paused, so the delay is in place before it can make a sound, and the
  // pause is lifted afterwards.
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, true, &handle), kAudioOk);
  Voice* voice = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
  ASSERT_EQ(voice->SetDelay(kVoiceDelayStart, 0, kStart), kAudioOk);
  ASSERT_EQ(voice->SetPaused(false), kAudioOk);
  int32_t channels = 0;
  engine->GetMixFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
  std::vector<float> mixed;
  std::vector<float> block(1024 * static_cast<size_t>(channels));
  for (int pass = 0; pass < 20; ++pass) {
    ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
    for (size_t f = 0; f < 1024; ++f) mixed.push_back(block[f * static_cast<size_t>(channels)]);
  }
  double before = 0.0, during = 0.0;
  for (size_t i = 0; i < kStart; ++i) before = std::max(before, static_cast<double>(std::fabs(mixed[i])));
  // 64 frames are left out at both ends, so the edges of the sound do not affect the check.
  for (size_t i = kStart + 64; i < kStart + kToneFrames - 64; ++i) during = std::max(during, static_cast<double>(std::fabs(mixed[i])));
  EXPECT_LT(before, 1e-4);
  EXPECT_GT(during, 0.1);
}

}  // namespace
