// The engine's decoder pools: their making and refusals, taking and giving back decoders, and the
// voices of sounds kept compressed in memory that take one while they play.
#include "audio/engine/core/decoder_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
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
#include "audio/engine/codecs/banks/sound_bank_codec.h"
#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/tests/codecs/mpeg_test_encoder.h"
#include "audio/engine/tests/codecs/reference_ima.h"
#include "audio/engine/tests/codecs/sound_bank_writer.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"
#include "audio/engine/tests/codecs/vorbis_packet_writer.h"

namespace {

constexpr int32_t kMpegFormat = 11;

// IMA ADPCM blocks of a varying signal: each channel's header (its predictor and step index) then
// codes, with the interleaved 4-byte words of stereo.
std::vector<unsigned char> ImaBlocks(uint32_t channels, uint32_t blockBytes, uint32_t blocks) {
  std::vector<unsigned char> bytes(static_cast<size_t>(blockBytes) * blocks);
  uint32_t seed = 12345;
  for (uint32_t b = 0; b < blocks; ++b) {
    unsigned char* block = bytes.data() + static_cast<size_t>(b) * blockBytes;
    for (uint32_t i = 0; i < blockBytes; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Codes around the middle keep the signal from sticking at full scale.
      const unsigned lo = (seed >> 16) % 3 == 0 ? 0x9u : 0x1u, hi = (seed >> 20) % 3 == 0 ? 0x2u : 0xAu;
      block[i] = static_cast<unsigned char>(lo | hi << 4);
    }
    for (uint32_t c = 0; c < channels; ++c) {
      const int16_t predictor = static_cast<int16_t>(static_cast<int32_t>(b * 977u % 16000u) - 8000);
      block[4 * c] = static_cast<unsigned char>(predictor & 0xFF);
      block[4 * c + 1] = static_cast<unsigned char>((predictor >> 8) & 0xFF);
      block[4 * c + 2] = static_cast<unsigned char>(40 + (b % 20));
      block[4 * c + 3] = 0;
    }
  }
  return bytes;
}

// The plain decode of those blocks, frames interleaved.
std::vector<int16_t> DecodeImaPlainly(const std::vector<unsigned char>& bytes, uint32_t channels, uint32_t blockBytes,
                                      uint32_t samplesPerBlock) {
  std::vector<int16_t> out;
  for (size_t at = 0; at + blockBytes <= bytes.size(); at += blockBytes) {
    const unsigned char* block = bytes.data() + at;
    std::vector<int16_t> frames(static_cast<size_t>(samplesPerBlock) * channels);
    for (uint32_t c = 0; c < channels; ++c) {
      ReferenceIma reference;
      reference.predictor = static_cast<int16_t>(block[4 * c] | block[4 * c + 1] << 8);
      reference.index = block[4 * c + 2];
      frames[c] = static_cast<int16_t>(reference.predictor);
      for (uint32_t n = 1; n < samplesPerBlock; ++n) {
        const uint32_t code = n - 1;
        size_t byte = 0;
        if (channels == 1) {
          byte = 4 + code / 2;
        } else {
          byte = 8 + (code / 8) * 8 + 4 * c + (code % 8) / 2;
        }
        const int nibble = code % 2 == 1 ? block[byte] >> 4 : block[byte] & 0xF;
        frames[static_cast<size_t>(n) * channels + c] = static_cast<int16_t>(reference.Step(nibble));
      }
    }
    out.insert(out.end(), frames.begin(), frames.end());
  }
  return out;
}

class DecoderPoolTest : public EngineSoundTest {
 protected:
  void StartEngine(uint32_t flags, int32_t mpegDecoders, int32_t imaDecoders = 0) {
    ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
    ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
    ASSERT_EQ(engine->SetMixFormat(48000, kSampleFormatFloat, 0, 0, 1), kAudioOk);
    engine->decoderPoolCounts[0] = mpegDecoders;
    engine->decoderPoolCounts[1] = imaDecoders;
    ASSERT_EQ(engine->Init(8, flags | kAudioInitNoStreamThread, nullptr), kAudioOk);
  }

  // The sound of a file in memory (by default kept compressed), 2D.
  int32_t CreateKeptCompressed(const std::vector<unsigned char>& file, SoundResource** out,
                               uint32_t mode = kSoundCompressedInMemory) {
    SoundCreateInfo info;
    info.length = static_cast<uint32_t>(file.size());
    return engine->CreateSoundResource(file.data(), kSoundOpenMemory | kSound2D | mode, &info, out);
  }

  // Stereo blocks of 1,024 frames mixed one after another, the voices updated after each.
  void MixBlocks(int passes, std::vector<float>* mixed) {
    std::vector<float> block(1024 * 2);
    for (int pass = 0; pass < passes; ++pass) {
      ASSERT_EQ(AudioEngine::MixIntoOutput(engine, block.data(), 1024), kAudioOk);
      mixed->insert(mixed->end(), block.begin(), block.end());
      ASSERT_EQ(engine->UpdateVoices(21), kAudioOk);
    }
  }

  // A mono IMA ADPCM file of 64-frame blocks of 36 bytes: count of the blocks from first on.
  static std::vector<unsigned char> ImaMonoFile(const std::vector<unsigned char>& blocks, uint32_t first,
                                                uint32_t count) {
    WavWriter wav;
    wav.Format(kWaveTagImaAdpcm, 1, 48000, 36, 4, {64, 0});
    wav.Fact(count * 64);
    wav.Data(std::vector<unsigned char>(blocks.begin() + first * 36, blocks.begin() + (first + count) * 36));
    return wav.Finish();
  }

  // The fixture's sound made the sentence of the two parts, one entry each, kept compressed.
  void MakeSentenceOf(SoundResource* const (&parts)[2]) {
    ASSERT_EQ(SoundResource::Create(engine, &sound), kAudioOk);
    sound->mode |= kSoundSoftware | kSoundCompressedInMemory | kSound2D;
    ASSERT_EQ(sound->SetPartTableSize(2), kAudioOk);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(sound->SetPart(i, parts[i]), kAudioOk);
    ASSERT_EQ(sound->SetPartPlaylist(nullptr, 2), kAudioOk);
  }

  // Plays the sound; its voice's channel, which must read through a pooled decoder.
  void PlayThroughPool(SoundResource* played, SoftwareChannel** out) {
    VoiceHandle handle = 0;
    ASSERT_EQ(engine->PlaySoundResource(-1, played, false, &handle), kAudioOk);
    Voice* voice = nullptr;
    ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
    *out = static_cast<SoftwareChannel*>(voice->channels[0]);
    ASSERT_NE((*out)->PooledReader(), nullptr);
  }

  // Sixteen mixes of 1024 stereo frames (the voices updated after each), then the mix's frames from
  // 1024 up to the source's length against the source's frames at one gain (taken where the source
  // is loud; its only channel when mono): the worst difference and where.
  void MixAgainstSource(const std::vector<int16_t>& reference, uint32_t channels, uint32_t frames,
                        std::vector<float>* out, double* worst, size_t* worstAt) {
    std::vector<float>& mixed = *out;
    ASSERT_NO_FATAL_FAILURE(MixBlocks(16, &mixed));
    auto source = [&](size_t i, size_t k) { return reference[i * channels + (channels == 1 ? 0 : k)]; };
    size_t at = 1024;
    while (at < frames && std::abs(source(at, 0)) < 4000) ++at;
    ASSERT_LT(at, frames);
    const double gain = mixed[2 * at] / static_cast<double>(source(at, 0));
    ASSERT_GT(gain, 1e-6);
    *worst = 0.0;
    *worstAt = 0;
    for (size_t i = 1024; i < frames; ++i)
      for (size_t k = 0; k < 2; ++k) {
        const double error = std::fabs(mixed[2 * i + k] - gain * source(i, k));
        if (error > *worst) {
          *worst = error;
          *worstAt = i;
        }
      }
  }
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
  ASSERT_EQ(CreateKeptCompressed(file, &sound), kAudioOk);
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
  ASSERT_EQ(CreateKeptCompressed(file, &decoded, 0), kAudioOk);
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

  // A format no pool decodes has no decoder.
  SoundReaderUnit* refused = nullptr;
  EXPECT_EQ(engine->decoderPoolSource->TakeReader(kSampleFormatPcm16, &refused), kAudioUnsupported);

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
  ASSERT_EQ(CreateKeptCompressed(file, &sound), kAudioOk);
  // The reference: the same frames decoded into a sample when the sound is made.
  SoundResource* decoded = nullptr;
  ASSERT_EQ(CreateKeptCompressed(file, &decoded, 0), kAudioOk);
  const uint32_t length = decoded->length;
  ASSERT_GE(length, kFrames - 1152);
  std::vector<int16_t> reference(2 * static_cast<size_t>(length));
  void* data = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(decoded->Lock(0, length * 4, &data, nullptr, &bytes, nullptr), kAudioOk);
  std::memcpy(reference.data(), data, bytes);
  EXPECT_EQ(decoded->Unlock(data, nullptr, bytes, 0), kAudioOk);
  EXPECT_EQ(decoded->Release(), kAudioOk);

  SoftwareChannel* channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(PlayThroughPool(sound, &channel));
  ASSERT_NE(channel->PooledReader()->player, nullptr);
  int32_t channels = 0;
  engine->GetMixFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
  ASSERT_EQ(channels, 2);
  std::vector<float> mixed;
  ASSERT_NO_FATAL_FAILURE(MixBlocks(18, &mixed));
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

// IMA ADPCM kept compressed (mono and stereo blocks of the engine's layout) is decoded by a pooled
// decoder as the voice plays: the mix holds the plain decode at one gain; a seek inside a block
// resumes at that frame. Blocks of another size are decoded when the sound is made.
TEST_F(DecoderPoolTest, ACompressedImaVoiceIsHeardThroughItsPooledDecoder) {
  struct Case {
    uint16_t channels;
    uint32_t samplesPerBlock;
    uint32_t blockBytes;
  };
  for (const Case& c : {Case{1, 64, 36}, Case{2, 64, 72}, Case{2, 505, 512}}) {
    const bool kept = c.samplesPerBlock == 64;
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.samplesPerBlock << " per block");
    ASSERT_NO_FATAL_FAILURE(StartEngine(0, 0, 1));
    const uint32_t blocks = 12000 / c.samplesPerBlock + 1;
    const std::vector<unsigned char> data = ImaBlocks(c.channels, c.blockBytes, blocks);
    const std::vector<int16_t> reference = DecodeImaPlainly(data, c.channels, c.blockBytes, c.samplesPerBlock);
    const uint32_t frames = blocks * c.samplesPerBlock - 7;
    WavWriter wav;
    wav.Format(kWaveTagImaAdpcm, c.channels, 48000, static_cast<uint16_t>(c.blockBytes), 4,
               {static_cast<unsigned char>(c.samplesPerBlock), static_cast<unsigned char>(c.samplesPerBlock >> 8)});
    wav.Fact(frames);
    wav.Data(data);
    const std::vector<unsigned char> file = wav.Finish();
    ASSERT_EQ(CreateKeptCompressed(file, &sound), kAudioOk);
    EXPECT_EQ(sound->format, kept ? kSampleFormatImaAdpcm : kSampleFormatPcm16);
    EXPECT_EQ(sound->length, frames);
    ASSERT_NE(engine->decoderPools[1], nullptr);

    VoiceHandle handle = 0;
    ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
    Voice* voice = nullptr;
    ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
    bool isVirtual = true;
    ASSERT_EQ(voice->IsVirtual(&isVirtual), kAudioOk);
    ASSERT_FALSE(isVirtual);
    SoftwareChannel* channel = static_cast<SoftwareChannel*>(voice->channels[0]);
    EXPECT_EQ(channel->PooledReader() != nullptr, kept);
    if (kept) {
      EXPECT_EQ(channel->PooledReader()->format, kSampleFormatPcm16);
    }
    EXPECT_EQ(engine->decoderPools[1]->InUseCount(), kept ? 1 : 0);
    std::vector<float> mixed;
    double worst = 0.0;
    size_t worstAt = 0;
    ASSERT_NO_FATAL_FAILURE(MixAgainstSource(reference, c.channels, frames, &mixed, &worst, &worstAt));
    EXPECT_LT(worst, 1e-3) << "at frame " << worstAt;
    float after = 0.0f;
    for (size_t i = 2 * (static_cast<size_t>(frames) + 1024); i < mixed.size(); ++i)
      after = std::max(after, std::fabs(mixed[i]));
    EXPECT_LT(after, 1e-5f) << "the frames past the sound's length are not played";
    EXPECT_EQ(engine->decoderPools[1]->InUseCount(), 0) << "the ended voice gave its decoder back";

    // A seek inside a block: the decoder's PCM resumes at that frame.
    if (!kept) {
      ASSERT_EQ(sound->Release(), kAudioOk);
      sound = nullptr;
      ASSERT_EQ(engine->Release(), kAudioOk);
      engine = nullptr;
      continue;
    }
    ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
    ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
    SoundReaderUnit* reader = static_cast<SoftwareChannel*>(voice->channels[0])->PooledReader();
    ASSERT_NE(reader, nullptr);
    const uint32_t target = 2 * c.samplesPerBlock + 37;
    ASSERT_EQ(reader->SetPosition(target, false), kAudioOk);
    std::vector<int16_t> pcm(static_cast<size_t>(300) * c.channels);
    ASSERT_EQ(reader->ReadFrames(pcm.data(), 300), kAudioOk);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), reference.begin() + static_cast<ptrdiff_t>(target) * c.channels));
    ASSERT_EQ(voice->Stop(kVoiceStopByGame), kAudioOk);
    ASSERT_EQ(sound->Release(), kAudioOk);
    sound = nullptr;
    ASSERT_EQ(engine->Release(), kAudioOk);
    engine = nullptr;
  }
}

// A sentence of two IMA ADPCM sounds kept compressed: the pooled decoder that reads the first entry
// to its end goes on with the second entry's own blocks.
TEST_F(DecoderPoolTest, ASentenceOfCompressedSoundsIsDecodedEntryByEntry) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(0, 0, 1));
  constexpr uint32_t kBlocks = 6, kSpb = 64, kBlockBytes = 36;
  const std::vector<unsigned char> blocks = ImaBlocks(1, kBlockBytes, 2 * kBlocks);
  const std::vector<int16_t> reference = DecodeImaPlainly(blocks, 1, kBlockBytes, kSpb);
  SoundResource* parts[2] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CreateKeptCompressed(ImaMonoFile(blocks, i * kBlocks, kBlocks), &parts[i],
                                   kSoundCompressedInMemory | kSoundSoftware),
              kAudioOk);
    ASSERT_EQ(parts[i]->format, kSampleFormatImaAdpcm);
  }
  ASSERT_NO_FATAL_FAILURE(MakeSentenceOf(parts));
  SoftwareChannel* channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(PlayThroughPool(sound, &channel));
  SoundReaderUnit* reader = channel->PooledReader();
  constexpr uint32_t kFrames = kBlocks * kSpb + 100;
  std::vector<int16_t> pcm(kFrames);
  ASSERT_EQ(reader->ReadFrames(pcm.data(), kFrames), kAudioOk);
  EXPECT_EQ(reader->entry, 1);
  for (uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(pcm[i], reference[i]) << "frame " << i;
  // A raw byte position is kept by the reader as given; the played position does not move.
  ASSERT_EQ(channel->SetPosition(123, kChannelUnitRawBytes), kAudioOk);
  uint32_t raw = 0;
  ASSERT_EQ(channel->GetPosition(&raw, kChannelUnitRawBytes), kAudioOk);
  EXPECT_EQ(raw, 123u);
  EXPECT_EQ(reader->framePosition, uint64_t{kFrames} - kBlocks * kSpb);
  ASSERT_EQ(engine->StopVoicesOfSound(sound), kAudioOk);
  for (SoundResource* part : parts) EXPECT_EQ(part->Release(), kAudioOk);
}

// A sentence of two sounds kept compressed (IMA ADPCM, MPEG) started on the caller's thread and mixed
// on a thread of its own: while the stream starts, moves on to its second entry and is sought back
// into its first, the mixing thread opens no file and asks audio memory for nothing.
TEST_F(DecoderPoolTest, TheMixerOpensAndAllocatesNothingWhileASentenceStartsMovesOnAndIsSought) {
  for (const int32_t format : {kSampleFormatImaAdpcm, kMpegFormat}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    WatchedThreadCounts& counts = WatchedThreadCounts::Get();
    ASSERT_EQ(WatchedThreadCounts::Install(), kAudioOk);
    ASSERT_NO_FATAL_FAILURE(StartEngine(0, 1, 1));
    engine->fileHooks.notifications.opened = WatchedThreadCounts::Opened;
    // Entries longer than two mixed blocks, so that the third block crosses into the second entry.
    constexpr uint32_t kBlocks = 40;
    const std::vector<unsigned char> blocks = ImaBlocks(1, 36, 2 * kBlocks);
    SoundResource* parts[2] = {};
    for (int i = 0; i < 2; ++i) {
      std::vector<unsigned char> file;
      if (format == kSampleFormatImaAdpcm) {
        file = ImaMonoFile(blocks, i * kBlocks, kBlocks);
      } else {
        file = mpeg_test::EncodeLayer2(mpeg_test::Sine(2, 48000, 500.0 + 250.0 * i, 0.5, 1152 * 2), 10);
      }
      ASSERT_EQ(CreateKeptCompressed(file, &parts[i], kSoundCompressedInMemory | kSoundSoftware), kAudioOk);
      ASSERT_EQ(parts[i]->format, format);
    }
    ASSERT_NO_FATAL_FAILURE(MakeSentenceOf(parts));
    const uint32_t firstLength = sound->playlist[0].length;
    ASSERT_GT(firstLength, 2048u);
    ASSERT_LT(firstLength, 4096u);

    SoftwareChannel* channel = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayThroughPool(sound, &channel));
    SoundReaderUnit* reader = channel->PooledReader();
    // Blocks of 1,024 stereo frames mixed on a thread of their own.
    auto mixOnItsThread = [&](int blocksToMix, float* loudest) {
      WatchedThreadCounts::RunWatched([&] {
        std::vector<float> block(1024 * 2);
        for (int i = 0; i < blocksToMix; ++i) {
          if (AudioEngine::MixIntoOutput(engine, block.data(), 1024) != kAudioOk) break;
          for (float sample : block) *loudest = std::max(*loudest, std::fabs(sample));
        }
      });
    };
    float loudest = 0.0f;
    mixOnItsThread(3, &loudest);
    EXPECT_EQ(reader->entry, 1) << "the mix went on to the second entry";
    EXPECT_GT(loudest, 1e-3f) << "the sentence was heard";
    // A seek into the first entry, posted by the caller, lands there at the mixer's next read.
    ASSERT_EQ(channel->SetPosition(100, kChannelUnitFrames), kAudioOk);
    mixOnItsThread(1, &loudest);
    EXPECT_EQ(reader->entry, 0) << "the seek landed in the first entry";
    EXPECT_EQ(counts.opens.load(), 0) << "file opens on the mixing thread";
    EXPECT_EQ(counts.allocations.load(), 0) << "audio memory requests on the mixing thread";

    ASSERT_EQ(engine->StopVoicesOfSound(sound), kAudioOk);
    ASSERT_EQ(sound->Release(), kAudioOk);
    sound = nullptr;
    for (SoundResource* part : parts) EXPECT_EQ(part->Release(), kAudioOk);
    ASSERT_EQ(engine->Release(), kAudioOk);
    engine = nullptr;
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
    GetAudioMemory().Reset();
  }
}

// A sound bank whose IMA ADPCM sounds are kept compressed sets up the engine's IMA decoders when
// the engine was started without them, so that its voices find a decoder; a second bank shares them.
TEST_F(DecoderPoolTest, ABankKeptCompressedMakesTheEnginesImaDecoders) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(0, 0, 0));
  ASSERT_EQ(engine->decoderPools[1], nullptr);
  ASSERT_EQ(engine->decoderPoolSource, nullptr);
  bank_test::ContainerBank bank;
  bank.format = kSampleFormatImaAdpcm;
  bank_test::ContainerEntry entry;
  entry.lengthSamples = 320;
  entry.data = ImaBlocks(1, 36, 5);
  bank.entries = {entry};
  const std::vector<unsigned char> file = bank.Build();
  ASSERT_EQ(CreateKeptCompressed(file, &sound), kAudioOk);
  ASSERT_NE(engine->decoderPools[1], nullptr);
  EXPECT_EQ(engine->decoderPools[1]->count, kDecoderPoolDefaultUnits);
  ASSERT_NE(engine->decoderPoolSource, nullptr);
  EXPECT_EQ(engine->decoderPoolSource->PoolFor(kSampleFormatImaAdpcm), engine->decoderPools[1]);
  SoundResource* part = nullptr;
  ASSERT_EQ(sound->GetPart(0, &part), kAudioOk);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->format, kSampleFormatImaAdpcm);
  DecoderPool* first = engine->decoderPools[1];
  SoundResource* second = nullptr;
  ASSERT_EQ(CreateKeptCompressed(file, &second), kAudioOk);
  EXPECT_EQ(engine->decoderPools[1], first);
  EXPECT_EQ(engine->decoderPools[0], nullptr) << "only the kind the bank keeps";
  // Sub-sounds are the caller's.
  SoundResource* secondPart = nullptr;
  ASSERT_EQ(second->GetPart(0, &secondPart), kAudioOk);
  EXPECT_EQ(second->Release(), kAudioOk);
  EXPECT_EQ(secondPart->Release(), kAudioOk);
  EXPECT_EQ(part->Release(), kAudioOk);
}

// A bank's Vorbis packets kept as stored (mode 0x200) stay packets in memory, and each voice's
// pooled decoder binds to the setup of the sub-sound it plays: the mix holds each sub-sound's sine
// (a plain loop's) at one gain, with the coding's noise 25 dB below it, the stereo one's channels
// apart; the ended voices give their decoders back.
TEST_F(DecoderPoolTest, BankVorbisPacketsKeptAsStoredAreDecodedByPooledDecodersAsTheyPlay) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(0, 0, 0));
  struct Part {
    int32_t channels;
    double frequency[2];
    uint32_t key;
    std::vector<float> source;
    int32_t frames;
  };
  std::vector<Part> parts = {{1, {1000.0, 1000.0}, 0x5151, {}, 0}, {2, {750.0, 1500.0}, 0x6262, {}, 0}};
  bank_test::ContainerBank bank;
  bank.format = kSoundBankFormatVorbis;
  for (Part& part : parts) {
    vorbis_test::Encoder encoder;
    encoder.options.channels = part.channels;
    for (int i = 0; i < 30; ++i) encoder.flags.push_back(1);
    part.frames = static_cast<int32_t>(encoder.DecodedFrames());
    part.source.resize(static_cast<size_t>(part.frames) * part.channels);
    for (int32_t i = 0; i < part.frames; ++i)
      for (int32_t c = 0; c < part.channels; ++c)
        part.source[static_cast<size_t>(i) * part.channels + c] =
            0.5f * static_cast<float>(std::sin(2.0 * M_PI * part.frequency[c] * i / 48000.0));
    encoder.Encode(part.source, part.frames);
    bank_test::ContainerEntry entry;
    entry.rateCode = 9;
    entry.channelCode = part.channels == 1 ? 0 : 1;
    entry.lengthSamples = static_cast<uint32_t>(part.frames);
    entry.data = bank_test::FramePackets(encoder.packets);
    entry.chunks = {bank_test::VorbisSetupChunk(4096, part.key, {}, vorbis_test::BuildSetup(encoder.options))};
    entry.name = part.channels == 1 ? "mono" : "stereo";
    bank.entries.push_back(entry);
  }
  const std::vector<unsigned char> file = bank.Build();
  ASSERT_EQ(CreateKeptCompressed(file, &sound), kAudioOk);
  ASSERT_EQ(sound->partCount, 2);
  // The first sample kept as packets made the engine's pool for them.
  DecoderPool* pool = nullptr;
  ASSERT_EQ(engine->GetCodecPool(kSoundBankFormatVorbis, &pool), kAudioOk);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->count, kDecoderPoolDefaultUnits);
  DecoderPool* none = nullptr;
  EXPECT_EQ(engine->GetCodecPool(kSampleFormatPcm16, &none), kAudioUnsupported);
  for (size_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    SCOPED_TRACE(testing::Message() << "sub-sound " << p);
    SoundResource* held = sound->parts[p];
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->format, kSoundBankFormatVorbis);
    EXPECT_NE(held->mode & kSoundCompressedInMemory, 0u);
    EXPECT_EQ(held->length, static_cast<uint32_t>(part.frames));
    // The packets as stored, up to the next sub-sound's aligned start.
    const uint32_t stored = static_cast<uint32_t>(bank.entries[p].data.size());
    EXPECT_GE(held->AsSample()->buffer->byteLength, stored);
    EXPECT_LT(held->AsSample()->buffer->byteLength, stored + kSoundBankDataAlignment);

    VoiceHandle handle = 0;
    ASSERT_EQ(engine->PlaySoundResource(-1, held, false, &handle), kAudioOk);
    Voice* voice = nullptr;
    ASSERT_EQ(ResolveVoiceHandle(handle, &voice), kAudioOk);
    SoftwareChannel* channel = static_cast<SoftwareChannel*>(voice->channels[0]);
    ASSERT_NE(channel->PooledReader(), nullptr);
    EXPECT_EQ(pool->InUseCount(), 1);
    std::vector<float> mixed;
    ASSERT_NO_FATAL_FAILURE(MixBlocks(part.frames / 1024 + 3, &mixed));
    // Mix frame i, output channel k against source frame i (its only channel when mono), from the
    // second block (the first ramps the voice in) to a block before the end.
    auto source = [&](int32_t i, int32_t k) {
      return static_cast<double>(part.source[static_cast<size_t>(i) * part.channels + (part.channels == 1 ? 0 : k)]);
    };
    double cross = 0.0, power = 0.0;
    for (int32_t i = 1024; i < part.frames - 1024; ++i)
      for (int32_t k = 0; k < 2; ++k) {
        cross += mixed[2 * static_cast<size_t>(i) + k] * source(i, k);
        power += source(i, k) * source(i, k);
      }
    const double gain = cross / power;
    ASSERT_GT(gain, 1e-3);
    double signal = 0.0, noise = 0.0;
    for (int32_t i = 1024; i < part.frames - 1024; ++i)
      for (int32_t k = 0; k < 2; ++k) {
        const double want = gain * source(i, k);
        signal += want * want;
        noise += (mixed[2 * static_cast<size_t>(i) + k] - want) * (mixed[2 * static_cast<size_t>(i) + k] - want);
      }
    EXPECT_GT(10.0 * std::log10(signal / noise), 25.0);
    float after = 0.0f;
    for (size_t i = 2 * (static_cast<size_t>(part.frames) + 1024); i < mixed.size(); ++i)
      after = std::max(after, std::fabs(mixed[i]));
    EXPECT_LT(after, 1e-5f) << "nothing past the sub-sound's length";
    EXPECT_EQ(pool->InUseCount(), 0) << "the ended voice gave its decoder back";
  }
  // The parent holds its parts open: they go first.
  for (int32_t p = 0; p < sound->partCount; ++p) {
    EXPECT_EQ(sound->parts[p]->Release(), kAudioOk);
  }
}

}  // namespace

// A fixed-header bank opened with its samples kept compressed keeps the IMA ADPCM sounds the
// engine's decoders read (mono, stereo in stereo blocks) as their blocks and makes the engine's IMA
// decoders when it has none; each voice then plays through a pooled decoder and the mix holds the
// plain decode of the blocks at one gain. Stereo IMA in word-interleaved blocks and PCM are decoded
// at the open; without the kept mode nothing is kept and no decoder is made; three channels kept
// compressed are refused.
TEST_F(DecoderPoolTest, AFixedHeaderBankKeptCompressedPlaysItsImaSoundsThroughPooledDecoders) {
  struct Case {
    uint16_t channels;
    uint32_t flags;
    bool kept;
  };
  const Case cases[] = {{1, kFixedSoundIma, true},
                        {2, kFixedSoundIma | kFixedSoundStereoIma, true},
                        {2, kFixedSoundIma, false},
                        {1, kFixedSoundPcm16, false}};
  const uint32_t blocks = 12000 / kImaAdpcmBlockSamples + 1;
  const uint32_t frames = blocks * kImaAdpcmBlockSamples - 9;
  bank_test::FixedBank bank;
  std::vector<std::vector<unsigned char>> data;
  for (const Case& c : cases) {
    bank_test::FixedSound s;
    s.name = "s" + std::to_string(bank.sounds.size());
    s.flags = c.flags;
    s.channels = c.channels;
    s.rate = 48000;
    s.lengthSamples = frames;
    s.data = ImaBlocks((c.flags & kFixedSoundStereoIma) != 0 ? 2 : 1, kImaAdpcmBlockBytes * c.channels, blocks);
    if (c.channels == 2 && (c.flags & kFixedSoundStereoIma) == 0)
      // Word-interleaved: each channel's header is its first two 16-bit words, its step index in the second.
      for (size_t b = 0; b < s.data.size(); b += 2 * kImaAdpcmBlockBytes) {
        s.data[b + 4] = s.data[b + 6] = 30;
        s.data[b + 5] = s.data[b + 7] = 0;
      }
    if ((c.flags & kFixedSoundPcm16) != 0) s.data.resize(static_cast<size_t>(frames) * 2);
    bank.sounds.push_back(s);
  }
  const std::vector<unsigned char> file = bank.Build();

  // Opened to be decoded: every sound is PCM and no decoder is made.
  ASSERT_NO_FATAL_FAILURE(StartEngine(0, 0, 0));
  SoundCreateInfo plain;
  plain.length = static_cast<uint32_t>(file.size());
  ASSERT_EQ(engine->CreateSoundResource(file.data(), kSoundOpenMemory | kSound2D, &plain, &sound), kAudioOk);
  EXPECT_EQ(engine->decoderPools[1], nullptr);
  // Sub-sounds are the caller's, released after their bank.
  std::vector<SoundResource*> parts(4, nullptr);
  auto releaseBank = [&] {
    EXPECT_EQ(sound->Release(), kAudioOk);
    sound = nullptr;
    for (SoundResource*& part : parts) {
      if (part != nullptr) { EXPECT_EQ(part->Release(), kAudioOk); }
      part = nullptr;
    }
  };
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(sound->GetPart(i, &parts[static_cast<size_t>(i)]), kAudioOk);
    EXPECT_EQ(parts[static_cast<size_t>(i)]->format, kSampleFormatPcm16);
  }
  releaseBank();

  ASSERT_EQ(CreateKeptCompressed(file, &sound), kAudioOk);
  ASSERT_NE(engine->decoderPools[1], nullptr);
  EXPECT_EQ(engine->decoderPools[1]->count, kDecoderPoolDefaultUnits);
  ASSERT_NE(engine->decoderPoolSource, nullptr);
  EXPECT_EQ(engine->decoderPoolSource->PoolFor(kSampleFormatImaAdpcm), engine->decoderPools[1]);
  EXPECT_EQ(engine->decoderPools[0], nullptr) << "only the kind the bank keeps";
  for (int32_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "sound " << i);
    ASSERT_EQ(sound->GetPart(i, &parts[static_cast<size_t>(i)]), kAudioOk);
    SoundResource* part = parts[static_cast<size_t>(i)];
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->format, c.kept ? kSampleFormatImaAdpcm : kSampleFormatPcm16);
    EXPECT_EQ(part->length, frames);
    if (!c.kept) continue;
    // The reference: the blocks decoded by a plain loop.
    const std::vector<int16_t> reference =
        DecodeImaPlainly(bank.sounds[static_cast<size_t>(i)].data, c.channels, kImaAdpcmBlockBytes * c.channels,
                         kImaAdpcmBlockSamples);
    SoftwareChannel* channel = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayThroughPool(part, &channel));
    EXPECT_EQ(engine->decoderPools[1]->InUseCount(), 1);
    std::vector<float> mixed;
    double worst = 0.0;
    size_t worstAt = 0;
    ASSERT_NO_FATAL_FAILURE(MixAgainstSource(reference, c.channels, frames, &mixed, &worst, &worstAt));
    EXPECT_LT(worst, 1e-3) << "at frame " << worstAt;
    EXPECT_EQ(engine->decoderPools[1]->InUseCount(), 0) << "the ended voice gave its decoder back";
  }
  releaseBank();

  // Three channels cannot be played by the engine's decoders.
  bank_test::FixedBank wide;
  bank_test::FixedSound s;
  s.flags = kFixedSoundIma;
  s.channels = 3;
  s.lengthSamples = 64;
  s.data = ImaBlocks(1, kImaAdpcmBlockBytes * 3, 1);
  wide.sounds = {s};
  const std::vector<unsigned char> wideFile = wide.Build();
  EXPECT_EQ(CreateKeptCompressed(wideFile, &sound), kAudioTooManyChannels);
  EXPECT_EQ(sound, nullptr);
}
