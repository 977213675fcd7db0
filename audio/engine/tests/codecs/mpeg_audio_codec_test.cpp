#include "audio/engine/codecs/mpeg/mpeg_audio_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/mpeg_test_encoder.h"
#include "audio/engine/tests/codecs/mpeg_test_support.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"
#include "audio/engine/tests/codecs/sound_marker_check.h"

namespace {

using mpeg_test::HeaderBytes;
using mpeg_test::HeaderFields;

class MpegAudioCodecTest : public AudioMemoryTest {};

constexpr size_t kLayer2FrameBytes = 576;  // 192 kbit/s at 48 kHz

const std::vector<unsigned char>& Layer2Stream() {
  static const std::vector<unsigned char> stream =
      mpeg_test::EncodeLayer2(mpeg_test::Sine(2, 48000, 1000.0, 0.5, 1152 * 24), 10);
  return stream;
}

const std::vector<unsigned char>& Layer3Stream() {
  static const std::vector<unsigned char> stream = [] {
    mpeg_test::Signal source = mpeg_test::Sine(2, 48000, 440.0, 0.4, 1152 * 24);
    for (size_t i = 0; i < source[1].size(); ++i) source[1][i] = 0.3 * std::sin(2 * M_PI * 2500.0 * i / 48000);
    return mpeg_test::EncodeLayer3(source, mpeg_test::Layer3Options());
  }();
  return stream;
}

std::vector<int16_t> Samples(const std::vector<unsigned char>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::vector<int16_t> Reference(const std::vector<unsigned char>& stream) {
  mpeg_test::DecoderRecord decoder(2);
  return decoder.DecodeAll(stream);
}

std::vector<unsigned char> Concat(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(MpegAudioCodecTest, OpensABareStreamAndDecodesEveryFrame) {
  const std::vector<unsigned char>& stream = Layer2Stream();
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), stream);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Format().rate, 48000);
  EXPECT_EQ(codec.Format().channels, 2);
  EXPECT_EQ(codec.Format().format, kSampleFormatPcm16);
  EXPECT_EQ(codec.Format().lengthBytes, stream.size());
  // The mean-frame length counts one frame more than the data holds.
  EXPECT_EQ(codec.Format().lengthSamples, 25u * 1152u);
  EXPECT_EQ(codec->descriptor.instanceSize, sizeof(MpegCodecRecord));
  const std::vector<int16_t> samples = Samples(codec.ReadAll(10000));
  EXPECT_EQ(samples, Reference(stream));
  EXPECT_EQ(samples.size(), 24u * 2304u);
}

TEST_F(MpegAudioCodecTest, JunkBeforeTheFirstFrameIsSkippedWithinTheSearchLimit) {
  const std::vector<unsigned char>& stream = Layer2Stream();
  // Junk with a lone header whose frame is not followed by another one.
  auto junk = [](size_t count) {
    std::vector<unsigned char> bytes(count, 0x41);
    const std::vector<unsigned char> fake = HeaderBytes(HeaderFields{});
    std::copy(fake.begin(), fake.end(), bytes.begin() + 100);
    return bytes;
  };
  const std::vector<int16_t> reference = Reference(stream);
  {
    const std::vector<unsigned char> bytes = Concat(junk(4000), stream);
    CodecOnBytes codec(GetMpegAudioCodecDescriptor(), bytes);
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec->dataOffset, 4000u);
    EXPECT_EQ(codec.Format().lengthBytes, stream.size());
    EXPECT_EQ(Samples(codec.ReadAll(4608)), reference);
  }
  const std::vector<unsigned char> far = Concat(junk(5000), stream);
  {
    CodecOnBytes codec(GetMpegAudioCodecDescriptor(), far);
    EXPECT_EQ(codec.Open(), kAudioUnsupported);
  }
  {
    CodecOnBytes codec(GetMpegAudioCodecDescriptor(), far);
    ASSERT_EQ(codec.Open(kMpegModeUnlimitedSearch), kAudioOk);
    EXPECT_EQ(codec->dataOffset, 5000u);
  }
}

TEST_F(MpegAudioCodecTest, ALoneFrameFollowedByTheEndIsAccepted) {
  const std::vector<unsigned char> one(Layer2Stream().begin(), Layer2Stream().begin() + kLayer2FrameBytes);
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), one);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.ReadAll(4608).size(), 4608u);
}

TEST_F(MpegAudioCodecTest, AnId3v1BlockInsideTheStreamIsSkippedWhole) {
  const std::vector<unsigned char>& stream = Layer2Stream();
  std::vector<unsigned char> tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  // A header pattern inside the block must not be taken for a frame.
  const std::vector<unsigned char> fake = HeaderBytes(HeaderFields{});
  std::copy(fake.begin(), fake.end(), tag.begin() + 40);
  std::vector<unsigned char> bytes(stream.begin(), stream.begin() + 5 * kLayer2FrameBytes);
  bytes = Concat(bytes, tag);
  bytes.insert(bytes.end(), stream.begin() + 5 * kLayer2FrameBytes, stream.end());
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(Samples(codec.ReadAll(4608)), Reference(stream));
}

TEST_F(MpegAudioCodecTest, ACorruptFrameEndsTheReadWithoutAnError) {
  std::vector<unsigned char> bytes = Layer3Stream();
  const size_t frameBytes = static_cast<size_t>(mpeg_test::FrameBytes(HeaderFields{3, 3, false, 11, 1, 0, 0, 0}));
  // Frame 3: big_values 289 in granule 0, channel 0.
  const size_t at = 3 * frameBytes;
  const size_t bit = 32 + 20 + 12;
  for (int b = 0; b < 9; ++b) {
    const size_t i = at * 8 + bit + static_cast<size_t>(b);
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
    if ((289 >> (8 - b)) & 1) bytes[i / 8] |= mask;
    else bytes[i / 8] &= static_cast<unsigned char>(~mask);
  }
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  std::vector<unsigned char> buffer(4608);
  int frames = 0;
  int empty = 0;
  for (int i = 0; i < 40; ++i) {
    uint32_t got = 0;
    const int32_t result = codec->Read(buffer.data(), 4608, &got);
    if (result == kAudioEndOfData) break;
    ASSERT_EQ(result, kAudioOk);
    if (got == 0) ++empty;
    else ++frames;
  }
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(frames, 23);
}

// A VBR information frame (frame count and table of contents) in front of layer III frames.
std::vector<unsigned char> VbrFile(uint32_t frames, unsigned char tocValue) {
  HeaderFields h{3, 3, false, 11, 1, 0, 0, 0};
  std::vector<unsigned char> info = HeaderBytes(h);
  info.resize(static_cast<size_t>(mpeg_test::FrameBytes(h)), 0);
  const unsigned char tag[4] = {0x58, 0x69, 0x6E, 0x67};
  std::memcpy(info.data() + 36, tag, 4);
  info[36 + 7] = 5;  // frame count and table of contents
  info[36 + 8] = static_cast<unsigned char>(frames >> 24);
  info[36 + 9] = static_cast<unsigned char>(frames >> 16);
  info[36 + 10] = static_cast<unsigned char>(frames >> 8);
  info[36 + 11] = static_cast<unsigned char>(frames);
  for (int i = 0; i < 100; ++i) info[36 + 12 + static_cast<size_t>(i)] = tocValue;
  return Concat(info, Layer3Stream());
}

TEST_F(MpegAudioCodecTest, AVbrFileTakesItsLengthAndSeeksFromTheInformationFrame) {
  const std::vector<unsigned char> bytes = VbrFile(24, 128);
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  const uint32_t frameBytes = static_cast<uint32_t>(mpeg_test::FrameBytes(HeaderFields{3, 3, false, 11, 1, 0, 0, 0}));
  EXPECT_EQ(codec->dataOffset, frameBytes);
  EXPECT_EQ(codec.Format().lengthSamples, 24u * 1152u);
  EXPECT_EQ(codec.Format().lengthBytes, bytes.size() - frameBytes);
  // The table says every position lies half-way into the data: a seek to the start goes there (and,
  // at sample 0, decodes nothing ahead).
  ASSERT_EQ(codec->Seek(0, 0, kAudioUnitSamples), kAudioOk);
  uint32_t at = 0;
  ASSERT_EQ(codec->GetPosition(&at, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(at, codec.Format().lengthBytes / 2);
  // The samples decoded are those of the audio frames only.
  CodecOnBytes plain(GetMpegAudioCodecDescriptor(), bytes);
  ASSERT_EQ(plain.Open(), kAudioOk);
  EXPECT_EQ(Samples(plain.ReadAll(4608)), Reference(Layer3Stream()));
}

// A VBR frame count of 0 and a length too short for one frame: seeks fall back to the start.
TEST_F(MpegAudioCodecTest, SeeksWithoutALengthGoToTheStart) {
  const std::vector<unsigned char> bytes = VbrFile(0, 128);
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Format().lengthSamples, 0u);
  ASSERT_EQ(codec->Seek(0, 20000, kAudioUnitSamples), kAudioOk);
  std::vector<unsigned char> buffer(4608);
  uint32_t got = 0;
  EXPECT_EQ(codec->Read(buffer.data(), 4608, &got), kAudioOk);
  EXPECT_EQ(got, 4608u);
  // A mean-frame length under one frame: no division by a frame count of 0.
  const std::vector<unsigned char> one(Layer2Stream().begin(), Layer2Stream().begin() + kLayer2FrameBytes);
  CodecOnBytes small(GetMpegAudioCodecDescriptor(), one);
  ASSERT_EQ(small.Open(), kAudioOk);
  small.Get()->state.waveFormats->lengthSamples = 100;
  ASSERT_EQ(small->Seek(0, 50, kAudioUnitSamples), kAudioOk);
  uint32_t at = 1;
  ASSERT_EQ(small->GetPosition(&at, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(at, kLayer2FrameBytes);
}

TEST_F(MpegAudioCodecTest, ASeekToTheStartDecodesNoPreRoll) {
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), Layer2Stream());
  ASSERT_EQ(codec.Open(), kAudioOk);
  codec.ReadAll(4608);
  ASSERT_EQ(codec->Seek(0, 0, kAudioUnitSamples), kAudioOk);
  uint32_t at = 1;
  ASSERT_EQ(codec->GetPosition(&at, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(at, 0u);
  // A later position decodes frames ahead of it: the file has moved past the target frame's start.
  ASSERT_EQ(codec->Seek(0, 1152 * 12 + 100, kAudioUnitSamples), kAudioOk);
  ASSERT_EQ(codec->GetPosition(&at, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(at, 13u * kLayer2FrameBytes);
}

TEST_F(MpegAudioCodecTest, WithTheFrameIndexASeekReadsWhatDecodingFromTheStartGives) {
  for (const std::vector<unsigned char>* stream : {&Layer2Stream(), &Layer3Stream()}) {
    const std::vector<int16_t> reference = Reference(*stream);
    CodecOnBytes codec(GetMpegAudioCodecDescriptor(), *stream);
    ASSERT_EQ(codec.Open(kMpegModeFrameIndex), kAudioOk);
    EXPECT_EQ(codec.Format().lengthSamples, 24u * 1152u);
    for (uint32_t target : {0u, 5000u, 1152u * 15u, 1152u * 2u + 7u}) {
      ASSERT_EQ(codec->Seek(0, target, kAudioUnitSamples), kAudioOk);
      std::vector<int16_t> got(2 * 2048);
      uint32_t delivered = 0;
      ASSERT_EQ(codec->Read(got.data(), static_cast<uint32_t>(got.size() * 2), &delivered), kAudioOk);
      ASSERT_EQ(delivered, got.size() * 2) << target;
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], reference[target * 2 + i], 1) << "target " << target << " sample " << i;
    }
  }
}

TEST_F(MpegAudioCodecTest, RiffWaveFilesOfOtherFormatTagsAreRefused) {
  WavWriter pcm;
  pcm.Format(1, 2, 48000, 4, 16);
  pcm.Data(std::vector<unsigned char>(400, 0));
  const std::vector<unsigned char> refused = pcm.Finish();
  CodecOnBytes wrong(GetMpegAudioCodecDescriptor(), refused);
  EXPECT_EQ(wrong.Open(), kAudioUnsupported);
  WavWriter mpeg;
  mpeg.Format(kWaveTagMpeg, 2, 48000, 1, 0);
  mpeg.Sampler(1, 100, 2000);
  mpeg.Data(Layer2Stream());
  mpeg.Cues({{1, 1152}}, 1);
  mpeg.Labels({{1, "marker"}});
  const std::vector<unsigned char> file = mpeg.Finish();
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), file);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec->dataOffset, 12u + 8u + 16u + 8u + 60u + 8u);
  EXPECT_EQ(codec->codecWords[0], 100u);
  EXPECT_EQ(codec->codecWords[1], 2000u);
  EXPECT_EQ(codec.Format().lengthBytes, Layer2Stream().size());
  EXPECT_EQ(Samples(codec.ReadAll(4608)), Reference(Layer2Stream()));
  // The cue point becomes the sound's sync point, and the list goes with it.
  SoundResource* sound = nullptr;
  ASSERT_EQ(SoundResource::Create(nullptr, &sound), kAudioOk);
  sound->length = codec.Format().lengthSamples;
  ASSERT_EQ(codec->descriptor.soundCreated(&codec->state, 0, sound), kAudioOk);
  ExpectSoundMarker(sound, 1, 0, "marker", 1152u);
  EXPECT_EQ(sound->Release(), kAudioOk);
}

TEST_F(MpegAudioCodecTest, ARateChangeInTheStreamIsReportedAsATag) {
  HeaderFields other{3, 2, false, 10, 0, 0, 0, 0};
  std::vector<unsigned char> silent = HeaderBytes(other);
  silent.resize(static_cast<size_t>(mpeg_test::FrameBytes(other)), 0);
  std::vector<unsigned char> bytes(Layer2Stream().begin(), Layer2Stream().begin() + 3 * kLayer2FrameBytes);
  bytes = Concat(Concat(bytes, silent), silent);
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.ReadAll(4608).size(), 5u * 4608u);
  EXPECT_EQ(codec.Format().rate, 44100);
  ASSERT_NE(codec->tags, nullptr);
  TagRecord tag{};
  ASSERT_EQ(codec->tags->Get(kMpegSampleRateTag, 0, &tag), kAudioOk);
  EXPECT_EQ(tag.kind, kTagKindSampleRate);
  float value = 0;
  std::memcpy(&value, tag.data, 4);
  EXPECT_EQ(value, 44100.0f);
}

TEST_F(MpegAudioCodecTest, CompressedSampleModeKeepsTheFramesUndecoded) {
  CodecOnBytes codec(GetMpegAudioCodecDescriptor(), Layer2Stream());
  ASSERT_EQ(codec.Open(kMpegModeCompressed), kAudioOk);
  EXPECT_EQ(codec.Format().format, kSampleFormatMpeg);
  EXPECT_NE(codec.Format().mode & 0x40u, 0u);
  EXPECT_EQ(codec.Format().blockAlign, 2u * 2304u);
  EXPECT_EQ(codec.ReadAll(4096), Layer2Stream());
}

TEST_F(MpegAudioCodecTest, AFailedAllocationRefusesTheOpenAndKeepsNothing) {
  TestHeap::Get().Install();
  WavWriter mpeg;
  mpeg.Format(kWaveTagMpeg, 2, 48000, 1, 0);
  mpeg.Cues({{1, 1152}}, 1);
  mpeg.Data(Layer2Stream());
  const std::vector<unsigned char> file = mpeg.Finish();
  for (int failing = 0;; ++failing) {
    CodecOnBytes codec(GetMpegAudioCodecDescriptor(), file);
    const uint32_t before = GetAudioMemory().CurrentBytes();
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + failing;
    const int32_t result = codec.Open(kMpegModeFrameIndex);
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) {
      EXPECT_GE(failing, 4);
      break;
    }
    EXPECT_EQ(result, kAudioOutOfMemory) << failing;
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), before) << failing;
    ASSERT_LT(failing, 20);
  }
}

}  // namespace
