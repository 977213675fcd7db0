// The engine's decoder pools: their making and refusals, taking and giving back decoders, and the
// voices of sounds kept compressed in memory that take one while they play.
#include "audio/engine/core/decoder_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/profiler_data_modules.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/software_channel.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_reader_unit.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/mpeg_test_encoder.h"

namespace {

constexpr int32_t kMpegFormat = 11;

class DecoderPoolTest : public AudioMemoryTest {
 protected:
  void TearDown() override {
    if (sound != nullptr) {
      EXPECT_EQ(sound->Release(), kAudioOk);
    }
    if (engine != nullptr) {
      EXPECT_EQ(engine->Release(), kAudioOk);
    }
    AudioMemoryTest::TearDown();
  }
  void StartEngine(uint32_t flags, int32_t mpegDecoders) {
    ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
    ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
    ASSERT_EQ(engine->SetMixFormat(48000, kSampleFormatFloat, 0, 0, 1), kAudioOk);
    engine->decoderPoolCounts[0] = mpegDecoders;
    ASSERT_EQ(engine->Init(8, flags | kAudioInitNoStreamThread, nullptr), kAudioOk);
  }

  AudioEngine* engine = nullptr;
  SoundResource* sound = nullptr;
};

TEST_F(DecoderPoolTest, PoolsAreMadeOncePerKindWithTheirDecodersAndRefuseBadRequests) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(0, 0));
  EXPECT_EQ(engine->decoderPools[0], nullptr) << "no pool without a configured count";
  DecoderPool* pool = nullptr;
  EXPECT_EQ(CreateDecoderPool(engine, kDecoderPoolMpeg, 1152, 256, &pool), kAudioInvalidArgument);
  EXPECT_EQ(CreateDecoderPool(engine, 3, 1152, 4, &pool), kAudioUnsupported);
  EXPECT_EQ(pool, nullptr);
  ASSERT_EQ(CreateDecoderPool(engine, kDecoderPoolMpeg, 1152, 0, &pool), kAudioOk);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->count, kDecoderPoolDefaultUnits);
  EXPECT_EQ(pool->format, kMpegFormat);
  EXPECT_EQ(engine->decoderPools[0], pool);
  DecoderPool* again = nullptr;
  EXPECT_EQ(CreateDecoderPool(engine, kDecoderPoolMpeg, 1152, 32, &again), kAudioOk);
  EXPECT_EQ(again, pool);
  EXPECT_EQ(CreateDecoderPool(engine, kDecoderPoolMpeg, 1152, 8, &again), kAudioInternal);
  // Every decoder has a unit, a shared record and a codec instance of its own.
  std::vector<SoundReaderUnit*> taken;
  for (int32_t i = 0; i < pool->count; ++i) {
    SoundReaderUnit* unit = nullptr;
    ASSERT_EQ(pool->Acquire(&unit), kAudioOk);
    ASSERT_NE(unit, nullptr);
    EXPECT_NE(unit->codec, nullptr);
    EXPECT_EQ(unit->shared, &pool->records[i]);
    taken.push_back(unit);
  }
  SoundReaderUnit* none = nullptr;
  EXPECT_EQ(pool->Acquire(&none), kAudioNoFreeSlot);
  EXPECT_EQ(pool->HasFree(), kAudioNoFreeSlot);
  uint32_t size = 0, idle = 0;
  ASSERT_EQ(DefaultProfilerEngineQueries()->DecoderPool(engine, 0, &size, &idle), kAudioOk);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(idle, 0u);
  pool->Return(taken[5]);
  EXPECT_EQ(pool->HasFree(), kAudioOk);
  ASSERT_EQ(pool->Acquire(&none), kAudioOk);
  EXPECT_EQ(none, taken[5]) << "the freed decoder is handed out again";
  for (SoundReaderUnit* unit : taken) pool->Return(unit);
  EXPECT_EQ(pool->InUseCount(), 0);
}

TEST_F(DecoderPoolTest, AnEngineWithoutItsMixerHasNoPools) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(kAudioInitNoSoftwareMixing, 0));
  DecoderPool* pool = nullptr;
  EXPECT_EQ(CreateDecoderPool(engine, kDecoderPoolMpeg, 1152, 4, &pool), kAudioNeedsSoftware);
}

TEST_F(DecoderPoolTest, AFailedAllocationRefusesThePoolAndFreesWhatWasMade) {
  TestHeap::Get().Install();
  ASSERT_NO_FATAL_FAILURE(StartEngine(0, 0));
  const uint64_t before = GetAudioMemory().CurrentBytes();
  bool made = false;
  for (int fail = 0; fail < 100 && !made; ++fail) {
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    DecoderPool* pool = nullptr;
    const int32_t result = CreateDecoderPool(engine, kDecoderPoolImaAdpcm, 64, 3, &pool);
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) {
      made = true;
      EXPECT_EQ(pool->count, 3);
      break;
    }
    EXPECT_EQ(result, kAudioOutOfMemory);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(engine->decoderPools[1], nullptr);
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), before) << "failing allocation " << fail;
  }
  EXPECT_TRUE(made);
}

TEST_F(DecoderPoolTest, ACompressedVoiceTakesADecoderWhilePlayingAndGoesVirtualWhenNoneIsFree) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(0, 1));
  ASSERT_NE(engine->decoderPools[0], nullptr);
  DecoderPool* pool = engine->decoderPools[0];
  const std::vector<unsigned char> file =
      mpeg_test::EncodeLayer2(mpeg_test::Sine(2, 48000, 1000.0, 0.5, 1152 * 8), 10);
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(file.size());
  ASSERT_EQ(engine->CreateSoundResource(file.data(), kSoundOpenMemory | kSoundCompressedInMemory | kSound2D, &info,
                                        &sound),
            kAudioOk);
  // The frames are kept as the file stores them.
  EXPECT_EQ(sound->format, kMpegFormat);
  SampleSound* sample = sound->AsSample();
  ASSERT_NE(sample, nullptr);
  ASSERT_NE(sample->buffer, nullptr);
  ASSERT_EQ(sample->buffer->byteLength, file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), sample->buffer->data));

  VoiceHandle first = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &first), kAudioOk);
  Voice* voice = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(first, &voice), kAudioOk);
  bool isVirtual = true;
  ASSERT_EQ(voice->IsVirtual(&isVirtual), kAudioOk);
  EXPECT_FALSE(isVirtual);
  SoftwareChannel* channel = static_cast<SoftwareChannel*>(voice->channels[0]);
  ASSERT_NE(channel->PooledReader(), nullptr);
  EXPECT_EQ(channel->PooledReader(), pool->units[0]);
  EXPECT_EQ(pool->InUseCount(), 1);
  // The decoder reads the sample's bytes and decodes them: the same PCM as the file decoded into a
  // sample, at the source's level.
  SoundReaderUnit* reader = channel->PooledReader();
  ASSERT_NE(reader->codec->file, nullptr);
  EXPECT_EQ(reader->codec->file->Length(), file.size());
  EXPECT_EQ(reader->format, kSampleFormatPcm16);
  EXPECT_EQ(reader->channels, 2);
  constexpr uint32_t kFrames = 1152 * 6;
  std::vector<int16_t> pcm(2 * kFrames);
  const int32_t read = reader->ReadFrames(pcm.data(), kFrames);
  EXPECT_TRUE(read == kAudioOk || read == kAudioEndOfData) << read;
  SoundResource* decoded = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(file.data(), kSoundOpenMemory | kSound2D, &info, &decoded), kAudioOk);
  void* data = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(decoded->Lock(0, kFrames * 4, &data, nullptr, &bytes, nullptr), kAudioOk);
  ASSERT_EQ(bytes, kFrames * 4);
  EXPECT_EQ(std::memcmp(data, pcm.data(), bytes), 0);
  EXPECT_EQ(decoded->Unlock(data, nullptr, bytes, 0), kAudioOk);
  EXPECT_EQ(decoded->Release(), kAudioOk);
  double sum = 0.0;
  for (size_t i = 2 * 1152; i < pcm.size(); ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  const double rms = std::sqrt(sum / static_cast<double>(pcm.size() - 2 * 1152)) / 32768.0;
  EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05 * 0.5 / std::sqrt(2.0));

  // The only decoder is taken: the second voice plays virtually.
  VoiceHandle second = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &second), kAudioOk);
  Voice* other = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(second, &other), kAudioOk);
  ASSERT_EQ(other->IsVirtual(&isVirtual), kAudioOk);
  EXPECT_TRUE(isVirtual);
  EXPECT_EQ(pool->InUseCount(), 1);

  // IMA ADPCM bytes are not decoded by a pooled decoder: their voices are refused, not fed noise.
  DecoderPool* ima = nullptr;
  ASSERT_EQ(CreateDecoderPool(engine, kDecoderPoolImaAdpcm, 64, 2, &ima), kAudioOk);
  SoundReaderUnit* refused = nullptr;
  EXPECT_EQ(engine->decoderPoolSource->TakeReader(7, &refused), kAudioUnsupported);
  EXPECT_EQ(ima->InUseCount(), 0);

  ASSERT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
  EXPECT_EQ(pool->InUseCount(), 0) << "the stopped voice gave its decoder back";
  EXPECT_EQ(pool->units[0]->codec->file, nullptr);
}

// The voice of a compressed sample is heard in the mix: the pooled decoder's PCM at one gain, from
// the second block on (the first ramps the voice in), then silence after the sound.
TEST_F(DecoderPoolTest, ACompressedVoiceIsHeardThroughItsPooledDecoder) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(0, 2));
  constexpr uint32_t kFrames = 1152 * 12;
  const std::vector<unsigned char> file = mpeg_test::EncodeLayer2(mpeg_test::Sine(2, 48000, 750.0, 0.5, kFrames), 10);
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(file.size());
  ASSERT_EQ(engine->CreateSoundResource(file.data(), kSoundOpenMemory | kSoundCompressedInMemory | kSound2D, &info,
                                        &sound),
            kAudioOk);
  // The reference: the same frames decoded into a sample when the sound is made.
  SoundResource* decoded = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(file.data(), kSoundOpenMemory | kSound2D, &info, &decoded), kAudioOk);
  const uint32_t length = decoded->length;
  ASSERT_GE(length, kFrames - 1152);
  std::vector<int16_t> reference(2 * static_cast<size_t>(length));
  void* data = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(decoded->Lock(0, length * 4, &data, nullptr, &bytes, nullptr), kAudioOk);
  std::memcpy(reference.data(), data, bytes);
  EXPECT_EQ(decoded->Unlock(data, nullptr, bytes, 0), kAudioOk);
  EXPECT_EQ(decoded->Release(), kAudioOk);

  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = nullptr;
  ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
  SoftwareChannel* channel = static_cast<SoftwareChannel*>(voice->channels[0]);
  ASSERT_NE(channel->PooledReader(), nullptr);
  ASSERT_NE(channel->PooledReader()->player, nullptr);
  int32_t channels = 0;
  engine->GetMixFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
  ASSERT_EQ(channels, 2);
  std::vector<float> mixed;
  std::vector<float> block(1024 * 2);
  for (int pass = 0; pass < 18; ++pass) {
    ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
    mixed.insert(mixed.end(), block.begin(), block.end());
    ASSERT_EQ(engine->UpdateVoices(21), kAudioOk);
  }
  size_t at = 2 * 1024;
  while (at < reference.size() && std::abs(reference[at]) < 8000) at += 2;
  ASSERT_LT(at, reference.size());
  const double gain = mixed[at] / static_cast<double>(reference[at]);
  ASSERT_GT(gain, 1e-6);
  double worst = 0.0;
  size_t worstAt = 0;
  for (size_t i = 2 * 1024; i < reference.size(); ++i) {
    const double error = std::fabs(mixed[i] - gain * reference[i]);
    if (error > worst) {
      worst = error;
      worstAt = i;
    }
  }
  EXPECT_LT(worst, 1e-3) << "at sample " << worstAt;
  float after = 0.0f;
  for (size_t i = reference.size() + 2 * 1024; i < mixed.size(); ++i) after = std::max(after, std::fabs(mixed[i]));
  EXPECT_LT(after, 1e-5f);
  // The ended voice gave its decoder back.
  EXPECT_EQ(engine->decoderPools[0]->InUseCount(), 0);
}

}  // namespace
