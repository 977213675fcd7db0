/*
 * Decodes hand-built VAG data and compares the 16-bit output with values worked out by hand.
 * VagFrame packs a shift, a filter and 28 residuals into a 16-byte frame, VagFile puts the 48-byte
 * header in front, and CodecOnBytes opens and reads the result. One frame decodes to 28 samples,
 * or 56 bytes, which is why reads use multiples of 56. The filters predict from earlier output, so
 * results depend on the order of frames and on what a seek does to that history.
 */
#include "audio/engine/codecs/vag_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"

namespace {

class VagCodecTest : public AudioMemoryTest {};

// Copying the bytes avoids reading them through a misaligned pointer. An odd last byte would be
// dropped, and the values are taken in the machine's own byte order.
std::vector<int16_t> Samples(const std::vector<unsigned char>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

TEST_F(VagCodecTest, ResidualsScaleByTheShiftAndRoundTowardZeroFromHalf) {
  // Three frames with filter 0, so every sample is its residual alone: the highest and the lowest
  // residual at shift 0, then a small one at shift 4.
  const std::vector<unsigned char> frames = [] {
    std::vector<unsigned char> all = VagFrame(0, 0, std::vector<int>(28, 7));
    const std::vector<unsigned char> second = VagFrame(0, 0, std::vector<int>(28, -8));
    const std::vector<unsigned char> third = VagFrame(4, 0, std::vector<int>(28, 3));
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), third.begin(), third.end());
    return all;
  }();
  const std::vector<unsigned char> bytes = VagFile(48, 22050, frames);
  CodecOnBytes codec(GetVagCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Format().rate, 22050);
  EXPECT_EQ(codec.Format().lengthSamples, 84u);
  // The argument is the size of one read, not a total: reads of two frames still return all 84
  // samples, with the last read only half filled.
  const std::vector<int16_t> samples = Samples(codec.ReadAll(56 * 2));
  ASSERT_EQ(samples.size(), 84u);
  EXPECT_EQ(samples[0], 28672);
  EXPECT_EQ(samples[27], 28672);
  // A residual is worth 4096 at shift 0: -8 gives -32768, and adding 0.5 before truncation yields
  // -32767. At shift 4 the third frame gives 3 x 4096 / 16 = 768.
  EXPECT_EQ(samples[28], -32767);
  EXPECT_EQ(samples[56], 768);
}

TEST_F(VagCodecTest, PredictionFollowsTheFilterTableAndSaturates) {
  // Filter 1 (60/64) from a first value of 4096: each following residual 0 decays the value.
  std::vector<int> residuals(28, 0);
  residuals[0] = 1;
  const std::vector<unsigned char> decay = VagFrame(0, 1, residuals);
  // Filter 4 with full-scale residuals runs past 16 bits: the output saturates, never wraps.
  const std::vector<unsigned char> loud = VagFrame(0, 4, std::vector<int>(28, 7));
  std::vector<unsigned char> frames = decay;
  frames.insert(frames.end(), loud.begin(), loud.end());
  const std::vector<unsigned char> bytes = VagFile(32, 8000, frames);
  CodecOnBytes codec(GetVagCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  const std::vector<int16_t> samples = Samples(codec.ReadAll(56));
  ASSERT_EQ(samples.size(), 56u);
  double expected = 4096.0;
  // The expected values run 4096, 3840, 3600, 3375 and so on. The tolerance of 1 absorbs the
  // rounding to whole samples.
  for (int i = 0; i < 28; ++i, expected *= 60.0 / 64.0) EXPECT_NEAR(samples[i], expected, 1.0) << i;
  for (int i = 28; i < 56; ++i) {
    EXPECT_GT(samples[i], 0) << i;
    // The loud frame starts from the faded history, about 717, so its first sample need not reach
    // the limit. The next ones climb past it, and the exact check waits until sample 31.
    if (i > 30) {
      EXPECT_EQ(samples[i], 32767) << i;
    }
  }
}

TEST_F(VagCodecTest, FiltersOutsideTheTableDecodeAsFilterZero) {
  // The values 5, 9 and 15 cover the first index past the table, one in the middle and the largest
  // that four bits can hold.
  for (const int filter : {5, 9, 15}) {
    std::vector<int> residuals(28, 0);
    residuals[0] = 5;
    residuals[1] = -3;
    const std::vector<unsigned char> bytes = VagFile(16, 8000, VagFrame(2, filter, residuals));
    CodecOnBytes codec(GetVagCodecDescriptor(), bytes);
    ASSERT_EQ(codec.Open(), kAudioOk);
    const std::vector<int16_t> samples = Samples(codec.ReadAll(56));
    ASSERT_EQ(samples.size(), 28u);
    EXPECT_EQ(samples[0], 5 * 1024);
    EXPECT_EQ(samples[1], -3 * 1024 + 1) << "trunc(-3072 + 0.5)";
    EXPECT_EQ(samples[2], 0) << "no prediction from the earlier values";
  }
}

TEST_F(VagCodecTest, SeeksRoundUpToWholeFramesAndClearTheHistories) {
  std::vector<unsigned char> frames;
  for (int f = 0; f < 4; ++f) {
    // The third frame has filter 1 and zero residuals, so its output consists of prediction alone.
    // The others give a constant 2 x 4096 = 8192.
    const std::vector<unsigned char> frame = VagFrame(0, f == 2 ? 1 : 0, std::vector<int>(28, f == 2 ? 0 : 2));
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  const std::vector<unsigned char> bytes = VagFile(64, 8000, frames);
  CodecOnBytes codec(GetVagCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  // Reading to the end first leaves 8192 in the history. If the seek kept it, the third frame
  // would begin at 8192 x 60 / 64 = 7680 instead of 0.
  EXPECT_EQ(codec.ReadAll(56).size(), 4u * 56u);
  ASSERT_EQ(codec->Seek(0, 29, kAudioUnitSamples), kAudioOk);
  uint32_t at = 0;
  ASSERT_EQ(codec->GetPosition(&at, kAudioUnitFileBytes), kAudioOk);
  // The header's 48 bytes plus two frames of 16 make 80.
  EXPECT_EQ(at + codec->dataOffset, 80u) << "frame 29 lies in the second frame: the third one is next";
  // The third frame predicts from a cleared history: all zero.
  const std::vector<int16_t> samples = Samples(codec.ReadAll(56));
  ASSERT_EQ(samples.size(), 56u);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(samples[i], 0) << i;
  EXPECT_EQ(samples[28], 8192);
}

TEST_F(VagCodecTest, TheHeaderGivesTheLengthAndTheSignatureIsChecked) {
  // No frames follow this header, so the length can only come from its size field: 16000 / 16 =
  // 1000 frames of 28 samples.
  const std::vector<unsigned char> header = VagFile(16000, 44100, {});
  CodecOnBytes sized(GetVagCodecDescriptor(), header);
  ASSERT_EQ(sized.Open(), kAudioOk);
  EXPECT_EQ(sized.Format().lengthSamples, 28000u);
  EXPECT_EQ(sized.Format().lengthBytes, 16000u);
  std::vector<unsigned char> wrong = VagFile(16, 8000, VagFrame(0, 0, {}));
  wrong[1] = 'B';
  CodecOnBytes refused(GetVagCodecDescriptor(), wrong);
  EXPECT_EQ(refused.Open(), kAudioUnsupported);
  // The signature is right here but the header stops after six bytes, so this refusal comes from
  // the missing rest and not from the signature check.
  const std::vector<unsigned char> cut = {'V', 'A', 'G', 'p', 0, 0};
  CodecOnBytes shortHeader(GetVagCodecDescriptor(), cut);
  EXPECT_EQ(shortHeader.Open(), kAudioUnsupported);
}

}  // namespace
