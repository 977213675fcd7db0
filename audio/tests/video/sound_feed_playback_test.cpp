// Downloaded sounds on the engine itself: a RIFF WAVE file and an Ogg Vorbis file reach the engine
// through the provider's file callbacks with the sound type their extension names, which is the only
// codec the engine tries; each opens, decodes to what was encoded (the WAV's own samples, the Ogg
// file's samples as the reference Vorbis decoder gives them) and plays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"
#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_feed.h"
#include "audio/tests/video/memory_download.h"

namespace {

constexpr int32_t kRate = 22050;
constexpr uint32_t kFrames = 6000;

std::vector<int16_t> Tone() {
  std::vector<int16_t> samples(kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / kRate)));
  }
  return samples;
}

std::vector<unsigned char> WavOf(const std::vector<int16_t>& samples) {
  WavWriter wav;
  wav.Format(1, 1, kRate, 2, 16);
  ByteWriter data;
  for (int16_t sample : samples) data.U16(static_cast<uint16_t>(sample));
  wav.Chunk("data", data.bytes);
  std::vector<unsigned char> bytes = wav.out.bytes;
  const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
  for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<unsigned char>(riff >> (8 * k));
  return bytes;
}

class SoundFeedPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AudioApi::AudioEngineCreate(&audio), kAudioOk);
    ASSERT_EQ(AudioApi::EngineSelectOutputKind(audio, kOutputKindNoSoundNonRealtime), kAudioOk);
    ASSERT_EQ(AudioApi::EngineInit(audio, 16, 0, nullptr), kAudioOk);
  }
  void TearDown() override {
    if (audio != nullptr) { EXPECT_EQ(AudioApi::EngineRelease(audio), kAudioOk); }
  }

  // The downloaded bytes as a sound of the type the extension names: decoded into memory, then
  // made again as a stream and played for a few updates.
  std::vector<int16_t> OpenDecodeAndPlay(const char* extension, const std::vector<unsigned char>& bytes) {
    std::vector<int16_t> decoded;
    MemoryStreamProvider* provider =
        MemoryStreamProvider::Make(std::vector<uint8_t>(bytes.begin(), bytes.end()), static_cast<uint32_t>(bytes.size()));
    const int32_t type = DetectSoundTypeFromExtension(extension);
    auto make = [&](bool stream) {
      SoundCreateInfo info;
      info.suggestedSoundType = static_cast<uint32_t>(type);
      info.fileCallbacks.open = &SoundFeedOpen;
      info.fileCallbacks.close = &SoundFeedClose;
      info.fileCallbacks.read = &SoundFeedRead;
      info.fileCallbacks.seek = &SoundFeedSeek;
      info.fileUserData = provider;
      SoundResource* sound = nullptr;
      const int32_t made = AudioApi::EngineCreateSoundResource(
          audio, provider, ComputeStreamedSoundMode(type, stream, false), &info, &sound);
      EXPECT_EQ(made, kAudioOk) << extension << " (type " << type << ")";
      return made == kAudioOk ? sound : nullptr;
    };
    // Decoded into memory: the samples are the sound's data.
    if (SoundResource* sound = make(false)) {
      EXPECT_EQ(sound->channels, 1) << extension;
      void* first = nullptr;
      uint32_t bytesLocked = 0;
      const uint32_t frames = sound->length;
      EXPECT_EQ(sound->Lock(0, frames * 2, &first, nullptr, &bytesLocked, nullptr), kAudioOk) << extension;
      if (first != nullptr) {
        const auto* samples = static_cast<const int16_t*>(first);
        decoded.assign(samples, samples + bytesLocked / 2);
        sound->Unlock(first, nullptr, bytesLocked, 0);
      }
      EXPECT_EQ(AudioApi::SoundRelease(sound), kAudioOk);
    }
    // Streamed, as a download that plays while it arrives.
    if (SoundResource* sound = make(true)) {
      VoiceHandle voice = 0;
      EXPECT_EQ(AudioApi::EnginePlaySoundResource(audio, -1, sound, false, &voice), kAudioOk) << extension;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(AudioApi::EngineUpdate(audio), kAudioOk);
      bool playing = false;
      EXPECT_EQ(AudioApi::VoiceIsPlaying(voice, &playing), kAudioOk) << extension;
      EXPECT_TRUE(playing) << extension;
      EXPECT_EQ(AudioApi::VoiceStop(voice), kAudioOk);
      EXPECT_EQ(AudioApi::SoundRelease(sound), kAudioOk);
    }
    provider->~MemoryStreamProvider();
    FreeTagged(provider, 26);
    return decoded;
  }

  AudioEngine* audio = nullptr;
};

TEST_F(SoundFeedPlayback, AWavAndAnOggDownloadOpenWithTheirOwnCodecAndPlay) {
  const std::vector<int16_t> tone = Tone();
  EXPECT_EQ(OpenDecodeAndPlay("wav", WavOf(tone)), tone);

  const std::vector<unsigned char> ogg = EncodeSine(1, kRate, kFrames, 440.0f, 0.4f);
  ASSERT_FALSE(ogg.empty());
  // The reference decodes whole packets; the stream ends at its last granule, the encoded length.
  const std::vector<int16_t> reference = ReferenceDecode(OggPackets(ogg), 1, kFrames);
  ASSERT_GE(reference.size(), kFrames);
  const std::vector<int16_t> decoded = OpenDecodeAndPlay("ogg", ogg);
  ASSERT_EQ(decoded.size(), kFrames);
  // Both decoders round floats to 16 bits: one step apart at most.
  for (size_t i = 0; i < decoded.size(); ++i) ASSERT_LE(std::abs(decoded[i] - reference[i]), 1) << i;
}

}  // namespace
