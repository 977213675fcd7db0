// Streams made by the sound creation and played on the engine's voices: the ring a stream decodes
// into while it plays, the real channel a voice hands to the stream's channel, and what the mix holds.
#include "audio/engine/core/ring_stream_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"

namespace {

constexpr int kRate = 48000;
constexpr uint32_t kBlock = 1024;

// Waits for the condition with a generous limit.
template <class Condition>
bool WaitUntil(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A tone whose frequency rises, so that a frame out of place shows.
int16_t Chirp(uint32_t i) {
  const double t = static_cast<double>(i) / kRate;
  return static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * (300.0 + 400.0 * t) * t)));
}

class StreamSoundTest : public EngineSoundTest {
 protected:
  // A float-mixing engine without a device whose stream pass runs in Update.
  void StartEngine(int32_t mixerChannels = 32, int32_t maxInputs = 0) {
    ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
    ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
    ASSERT_EQ(engine->SetMixFormat(kRate, kSampleFormatFloat, 0, maxInputs, 1), kAudioOk);
    ASSERT_EQ(engine->SetMixerChannelCount(mixerChannels), kAudioOk);
    ASSERT_EQ(engine->Init(8, kAudioInitNoStreamThread, nullptr), kAudioOk);
    engine->GetMixFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
    ASSERT_GT(channels, 0);
  }
  // A mono 16-bit WAV of frames frames of the chirp, kept for the stream to read while it plays.
  void MakeFile(uint32_t frames) {
    ByteWriter samples;
    for (uint32_t i = 0; i < frames; ++i) samples.U16(static_cast<uint16_t>(Chirp(i)));
    WavWriter wav;
    wav.Format(kWaveTagPcm, 1, kRate, 2, 16);
    wav.Data(samples.bytes);
    file = wav.Finish();
  }
  int32_t CreateStream(uint32_t extraMode = 0, SoundOpenedCallback opened = nullptr) {
    SoundCreateInfo info;
    info.length = static_cast<uint32_t>(file.size());
    info.opened = opened;
    return engine->CreateSoundResource(file.data(), kSoundOpenMemory | kSoundStreamMode | kSound2D | extraMode, &info,
                                       &sound);
  }
  // An endless 16-bit stream of channels fed by the read callback.
  int32_t CreateUserStream(int32_t streamChannels, SoundReadCallback read, void* data) {
    SoundCreateInfo info;
    info.length = 0xFFFFFFFFu;
    info.channels = streamChannels;
    info.rate = kRate;
    info.format = kSampleFormatPcm16;
    info.decodeBufferSize = 4096;
    info.readCallback = read;
    info.readCallbackData = data;
    return engine->CreateSoundResource(nullptr, kSoundOpenUser | kSoundStreamMode | kSound2D, &info, &sound);
  }
  // Mixes blocks, running the voices' update and the stream pass after each (the parts of the
  // engine's update that do not mix, which the output here would); the first output channel of
  // every frame.
  std::vector<float> Mix(int blocks) {
    std::vector<float> first;
    std::vector<float> block(kBlock * static_cast<size_t>(channels));
    for (int pass = 0; pass < blocks; ++pass) {
      EXPECT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), kBlock), kAudioOk);
      for (size_t f = 0; f < kBlock; ++f) first.push_back(block[f * static_cast<size_t>(channels)]);
      EXPECT_EQ(engine->UpdateVoices(kBlock * 1000 / kRate), kAudioOk);
      engine->StreamPass();
    }
    return first;
  }
  int32_t PlayingMixerChannels() {
    return engine->softwareMixer->Pool()->playingChannels;
  }

  std::vector<unsigned char> file;
  int32_t channels = 0;
};

// The gain the mix gives the source: taken from the first loud frame after the first block (over
// which a new voice ramps its volume up).
double GainOf(const std::vector<float>& mixed, uint32_t frames, uint32_t period) {
  uint32_t at = kBlock;
  while (at < mixed.size() && std::abs(Chirp(at % period)) < 4000) ++at;
  if (at >= mixed.size() || at >= frames) return 0.0;
  return mixed[at] / static_cast<double>(Chirp(at % period));
}

// The mix against an endless chirp at one gain, from the second block to frames.
void ExpectEndlessChirpInMix(const std::vector<float>& mixed, uint32_t frames) {
  ASSERT_GE(mixed.size(), frames);
  const double gain = GainOf(mixed, frames, 0xFFFFFFFFu);
  ASSERT_GT(std::fabs(gain), 1e-6);
  double worst = 0.0;
  for (uint32_t i = kBlock; i < frames; ++i) worst = std::max(worst, std::fabs(mixed[i] - gain * Chirp(i)));
  EXPECT_LT(worst, 1e-3);
}

// The mix against the source frames (repeating every period frames) at one gain: within a small
// error from the second block on, never above it in the first, silence after the sound.
void ExpectSourceInMix(const std::vector<float>& mixed, uint32_t frames, uint32_t period) {
  ASSERT_GE(mixed.size(), frames);
  const double gain = GainOf(mixed, frames, period);
  ASSERT_GT(std::fabs(gain), 1e-6);
  double worst = 0.0;
  uint32_t worstAt = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    const double expected = gain * Chirp(i % period);
    const double error = i < kBlock ? std::max(0.0, std::fabs(mixed[i]) - std::fabs(expected))
                                    : std::fabs(mixed[i] - expected);
    if (error > worst) {
      worst = error;
      worstAt = i;
    }
  }
  EXPECT_LT(worst, 1e-3) << "at frame " << worstAt;
  double after = 0.0;
  for (size_t i = frames + kBlock; i < mixed.size(); ++i) after = std::max(after, static_cast<double>(std::fabs(mixed[i])));
  EXPECT_LT(after, 1e-5);
}

TEST_F(StreamSoundTest, AStreamLongerThanItsRingIsHeardWholeThroughTheRealChannelItWasHanded) {
  constexpr uint32_t kFrames = 60000;
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  MakeFile(kFrames);
  ASSERT_EQ(CreateStream(), kAudioOk);
  ASSERT_TRUE(sound->IsStream());
  RingStreamSound* stream = static_cast<RingStreamSound*>(sound);
  EXPECT_EQ(sound->openState, kSoundReady);
  EXPECT_EQ(sound->length, kFrames);
  ASSERT_NE(stream->ringSample, nullptr);
  // 16,384 raw bytes of 16-bit mono are 8,192 frames a piece; two pieces make the ring.
  EXPECT_EQ(stream->decodePiece, 8192u);
  EXPECT_EQ(stream->ringSample->length, 16384u);
  EXPECT_NE(stream->ringSample->mode & kSoundLoopNormal, 0u);

  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
  ASSERT_EQ(voice->channelCount, 1);
  EXPECT_EQ(voice->channels[0], &stream->channel);
  VoiceChannel* real = stream->channel.subVoices[0];
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->pool, engine->softwareMixer->Pool());
  EXPECT_EQ(real->sound, stream->ringSample);
  EXPECT_EQ(PlayingMixerChannels(), 1);

  const std::vector<float> mixed = Mix(72);
  ExpectSourceInMix(mixed, kFrames, kFrames);
  // The stream ended: the voice is free and its real channel back in the mixer's pool.
  bool playing = true;
  EXPECT_EQ(voice->IsPlaying(&playing), kAudioInvalidHandle);
  EXPECT_EQ(stream->channel.subVoices[0], nullptr);
  EXPECT_EQ(PlayingMixerChannels(), 0);

  // Played again, it starts from its beginning.
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  ExpectSourceInMix(Mix(72), kFrames, kFrames);
}

// A stream started on the caller's thread and mixed on a thread of its own, the voices' update and
// the stream pass between the blocks on the caller's: the mixing thread opens no file and asks audio
// memory for nothing while the stream starts and plays on.
TEST_F(StreamSoundTest, TheMixerOpensAndAllocatesNothingWhileAStreamStartsAndPlays) {
  WatchedThreadCounts& counts = WatchedThreadCounts::Get();
  ASSERT_EQ(WatchedThreadCounts::Install(), kAudioOk);
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  engine->fileHooks.notifications.opened = WatchedThreadCounts::Opened;
  MakeFile(60000);
  ASSERT_EQ(CreateStream(), kAudioOk);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  std::vector<float> block(kBlock * static_cast<size_t>(channels));
  float loudest = 0.0f;
  for (int pass = 0; pass < 24; ++pass) {
    WatchedThreadCounts::RunWatched([&] {
      EXPECT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), kBlock), kAudioOk);
      for (float sample : block) loudest = std::max(loudest, std::fabs(sample));
    });
    EXPECT_EQ(engine->UpdateVoices(kBlock * 1000 / kRate), kAudioOk);
    engine->StreamPass();
  }
  EXPECT_GT(loudest, 1e-3f) << "the stream was heard";
  EXPECT_EQ(counts.opens.load(), 0) << "file opens on the mixing thread";
  EXPECT_EQ(counts.allocations.load(), 0) << "audio memory requests on the mixing thread";
}

// The real channel of a stream's voice feeds the voice's mix group: what the group puts out is what
// the mix holds, at the group's volume.
TEST_F(StreamSoundTest, TheRealChannelOfAStreamFeedsItsVoicesMixGroup) {
  constexpr uint32_t kFrames = 30000;
  constexpr int32_t kRecent = 512;
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  MakeFile(kFrames);
  ASSERT_EQ(CreateStream(), kAudioOk);
  std::vector<double> gains;
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "in a group" : "in the master group");
    MixGroup* group = nullptr;
    if (grouped) {
      ASSERT_EQ(engine->CreateMixGroup("music", &group), kAudioOk);
      ASSERT_EQ(group->SetVolume(0.5f), kAudioOk);
    } else {
      group = engine->masterGroup;
    }
    std::vector<float> recent(kRecent);
    // The first read starts the group's record of its output.
    ASSERT_EQ(group->GetRecentSamples(recent.data(), kRecent, 0), kAudioOk);
    VoiceHandle handle = 0;
    ASSERT_EQ(engine->PlaySoundResource(-1, sound, true, &handle), kAudioOk);
    Voice* voice = nullptr;
    ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
    ASSERT_EQ(voice->SetMixGroup(group, true), kAudioOk);
    ASSERT_EQ(voice->SetPaused(false), kAudioOk);
    const std::vector<float> mixed = Mix(8);
    ASSERT_EQ(group->GetRecentSamples(recent.data(), kRecent, 0), kAudioOk);
    double loudest = 0.0;
    for (int32_t i = 0; i < kRecent; ++i) {
      const float heard = mixed[mixed.size() - kRecent + static_cast<size_t>(i)];
      ASSERT_NEAR(recent[static_cast<size_t>(i)], heard, 1e-6f) << "frame " << i << " of the group's last output";
      loudest = std::max(loudest, static_cast<double>(std::fabs(heard)));
    }
    EXPECT_GT(loudest, 0.05);
    gains.push_back(GainOf(mixed, kFrames, kFrames));
    ASSERT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
    Mix(1);
  }
  ASSERT_GT(std::fabs(gains[0]), 1e-6);
  EXPECT_NEAR(gains[1] / gains[0], 0.5, 1e-3) << "the group's volume";
}

TEST_F(StreamSoundTest, AStreamThatFitsItsRingIsHeldWholeAndLoops) {
  constexpr uint32_t kFrames = 6000;
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  MakeFile(kFrames);
  ASSERT_EQ(CreateStream(kSoundLoopNormal), kAudioOk);
  RingStreamSound* stream = static_cast<RingStreamSound*>(sound);
  ASSERT_NE(stream->ringSample, nullptr);
  EXPECT_EQ(stream->ringSample->length, kFrames);
  EXPECT_NE(stream->ringSample->stateFlags & kRingComplete, 0u);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  // The loop repeats the sound seamlessly.
  const std::vector<float> mixed = Mix(20);
  ExpectSourceInMix(mixed, static_cast<uint32_t>(mixed.size()), kFrames);
  Voice* voice = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
  bool playing = false;
  ASSERT_EQ(voice->IsPlaying(&playing), kAudioOk);
  EXPECT_TRUE(playing);
}

TEST_F(StreamSoundTest, ANonBlockingStreamOpensOnItsWorkerAndThenPlays) {
  constexpr uint32_t kFrames = 30000;
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  MakeFile(kFrames);
  static std::atomic<int32_t> opened;
  opened.store(-1);
  ASSERT_EQ(CreateStream(kSoundNonBlocking | kSoundSoftware,
                         [](SoundResource*, int32_t result) { opened.store(result, std::memory_order_release); }),
            kAudioOk);
  ASSERT_TRUE(sound->IsStream());
  // The worker's completion is heard before the sound is read here.
  ASSERT_TRUE(WaitUntil([&] { return opened.load(std::memory_order_acquire) != -1; }));
  EXPECT_EQ(opened.load(), kAudioOk);
  EXPECT_EQ(sound->openState, kSoundReady);
  EXPECT_EQ(sound->length, kFrames);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  ExpectSourceInMix(Mix(36), kFrames, kFrames);
}

TEST_F(StreamSoundTest, DataNoCodecKnowsLeavesNoStreamBehind) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  file.assign(4000, 0x5A);
  EXPECT_EQ(CreateStream(), kAudioUnsupported);
  EXPECT_EQ(sound, nullptr);
  // A WAV whose data is cut short still streams what it holds.
  MakeFile(20000);
  file.resize(file.size() / 2);
  ASSERT_EQ(CreateStream(), kAudioOk);
  ASSERT_NE(sound, nullptr);
}

TEST_F(StreamSoundTest, AVirtualStreamVoiceGivenARealChannelHandsItToTheStreamAndGoesOn) {
  constexpr uint32_t kFrames = 60000;
  ASSERT_NO_FATAL_FAILURE(StartEngine(1));
  MakeFile(kFrames);
  ASSERT_EQ(CreateStream(), kAudioOk);
  RingStreamSound* stream = static_cast<RingStreamSound*>(sound);
  // A silent sample holds the only real channel.
  ByteWriter quiet;
  quiet.Zeros(2 * 48000);
  WavWriter wav;
  wav.Format(kWaveTagPcm, 1, kRate, 2, 16);
  wav.Data(quiet.bytes);
  const std::vector<unsigned char> quietFile = wav.Finish();
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(quietFile.size());
  SoundResource* holder = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(quietFile.data(), kSoundOpenMemory | kSound2D, &info, &holder), kAudioOk);
  VoiceHandle held = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, holder, false, &held), kAudioOk);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
  bool isVirtual = false;
  ASSERT_EQ(voice->IsVirtual(&isVirtual), kAudioOk);
  EXPECT_TRUE(isVirtual);
  EXPECT_EQ(stream->channel.subVoices[0], nullptr) << "a virtual stream voice keeps its one virtual channel";
  // The channel comes free: the next update makes the stream's voice real through its stream channel.
  Voice* holding = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(held, &holding), kAudioOk);
  ASSERT_EQ(holding->Stop(kVoiceStopByGame), kAudioOk);
  ASSERT_EQ(engine->UpdateVoices(0), kAudioOk);
  ASSERT_EQ(voice->IsVirtual(&isVirtual), kAudioOk);
  EXPECT_FALSE(isVirtual);
  EXPECT_EQ(voice->channels[0], &stream->channel);
  ASSERT_NE(stream->channel.subVoices[0], nullptr);
  EXPECT_EQ(stream->channel.subVoices[0]->pool, engine->softwareMixer->Pool());
  // From where the virtual voice stood (its start here) the stream is heard whole.
  ExpectSourceInMix(Mix(72), kFrames, kFrames);
  EXPECT_EQ(holder->Release(), kAudioOk);
}

TEST_F(StreamSoundTest, AFailedAllocationAnywhereRefusesTheStreamAndFreesEverything) {
  TestHeap::Get().Install();
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  MakeFile(40000);
  const uint64_t before = GetAudioMemory().CurrentBytes();
  bool made = false;
  for (int fail = 0; fail < 200 && !made; ++fail) {
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    const int32_t result = CreateStream();
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) {
      made = true;
      break;
    }
    EXPECT_EQ(result, kAudioOutOfMemory) << "failing allocation " << fail;
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), before) << "failing allocation " << fail;
  }
  ASSERT_TRUE(made);
  EXPECT_EQ(sound->length, 40000u);
}

// A caller's read callback that writes the chirp into every block the sound reads.
struct ChirpFeed {
  static int32_t Read(SoundResource*, void* data, uint32_t bytes, void* user) {
    auto* feed = static_cast<ChirpFeed*>(user);
    auto* samples = static_cast<int16_t*>(data);
    for (uint32_t i = 0; i < bytes / 2; ++i) samples[i] = Chirp(feed->next++);
    ++feed->calls;
    return kAudioOk;
  }
  uint32_t next = 0;
  int calls = 0;
};

TEST_F(StreamSoundTest, AUserStreamIsFedByTheReadCallbackOfItsRecord) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  ChirpFeed feed;
  ASSERT_EQ(CreateUserStream(1, &ChirpFeed::Read, &feed), kAudioOk);
  ASSERT_TRUE(sound->IsStream());
  EXPECT_GT(feed.calls, 0) << "the ring is filled from the callback before the first play";
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  const std::vector<float> mixed = Mix(40);
  // The mix is the chirp the callback wrote, frame for frame (the stream never ends).
  ExpectEndlessChirpInMix(mixed, 30 * kBlock);
}

// Frames of many channels from a read callback: channel c of frame i holds Value(i, c), or, with
// onlyFirst, the chirp in channel 0 and silence in the rest.
struct WideFeed {
  static int16_t Value(uint32_t i, int32_t c) { return static_cast<int16_t>(c * 1000 + static_cast<int32_t>(i % 977)); }
  static int32_t Read(SoundResource*, void* data, uint32_t bytes, void* user) {
    auto* feed = static_cast<WideFeed*>(user);
    auto* samples = static_cast<int16_t*>(data);
    for (uint32_t k = 0; k < bytes / 2; ++k) {
      const int32_t c = static_cast<int32_t>(k % static_cast<uint32_t>(feed->channels));
      samples[k] = feed->onlyFirst ? (c == 0 ? Chirp(feed->next) : int16_t{0}) : Value(feed->next, c);
      if (c == feed->channels - 1) ++feed->next;
    }
    return kAudioOk;
  }
  int32_t channels = 12;
  bool onlyFirst = false;
  uint32_t next = 0;
};

// A stream of more channels than one mixer sample holds (12 on a mixer placing 8 per part) decodes
// into a ring split into parts of 8 and 4 channels, each holding its own channels of every
// frame; a voice plays it on one real channel per part, handed to the stream as its sub-voices, and
// the mix holds what the parts hold.
TEST_F(StreamSoundTest, AStreamWiderThanASampleSplitsItsRingIntoParts) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(32, 12));
  engine->softwareMixer->channelsPerPart = 8;
  for (bool onlyFirst : {false, true}) {
    SCOPED_TRACE(onlyFirst ? "played" : "held");
    WideFeed feed;
    feed.onlyFirst = onlyFirst;
    ASSERT_EQ(CreateUserStream(feed.channels, &WideFeed::Read, &feed), kAudioOk);
    ASSERT_TRUE(sound->IsStream());
    SoundResource* ring = static_cast<StreamSound*>(sound)->ringSample;
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->kind, kSoundKindParentOfParts);
    ASSERT_EQ(ring->partCount, 2);
    const int32_t widths[2] = {8, 4};
    if (!onlyFirst) {
      int32_t firstChannel = 0;
      for (int32_t p = 0; p < 2; ++p) {
        SoundResource* part = ring->parts[p];
        ASSERT_EQ(part->channels, widths[p]);
        const uint32_t frames = std::min(ring->length, 4000u);
        void* data = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(part->Lock(0, frames * 2 * widths[p], &data, nullptr, &bytes, nullptr), kAudioOk);
        const auto* held = static_cast<const int16_t*>(data);
        int wrong = 0;
        for (uint32_t i = 0; i < bytes / 2 / widths[p]; ++i)
          for (int32_t k = 0; k < widths[p]; ++k)
            wrong += held[i * widths[p] + k] != WideFeed::Value(i, firstChannel + k) ? 1 : 0;
        EXPECT_EQ(part->Unlock(data, nullptr, bytes, 0), kAudioOk);
        EXPECT_EQ(wrong, 0) << "part " << p;
        firstChannel += widths[p];
      }
    } else {
      VoiceHandle handle = 0;
      ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
      StreamChannel* record = static_cast<StreamSound*>(sound)->channelRecord;
      ASSERT_EQ(record->subVoiceCount, 2);
      for (int32_t p = 0; p < 2; ++p) {
        ASSERT_NE(record->subVoices[p], nullptr);
        EXPECT_EQ(record->subVoices[p]->sound, ring->parts[p]);
      }
      EXPECT_EQ(PlayingMixerChannels(), 2);
      const std::vector<float> mixed = Mix(30);
      // The refilled parts stay in step.
      ExpectEndlessChirpInMix(mixed, 25 * kBlock);
    }
    ASSERT_EQ(sound->Release(), kAudioOk);
    sound = nullptr;
  }
}

}  // namespace
