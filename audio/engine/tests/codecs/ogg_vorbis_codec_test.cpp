/*
 * Encodes short sine tones to Ogg Vorbis in memory, runs them through the codec's descriptor
 * callbacks and checks the format record, the decoded samples, the tags and the result codes. Open
 * points an in-memory file at new bytes and calls the descriptor's open; DecodeAll then pulls
 * 16-bit samples until a read answers something other than kAudioOk. Tags come back through a
 * plain function that finds the instance in a function-local static, so Open must set that static
 * before the descriptor's open runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/engine/codecs/ogg_vorbis_codec.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"

namespace {

// The instance under test, for the tag callback.
CodecInstance*& OggVorbisTestCurrent() {
  static CodecInstance* instance = nullptr;
  return instance;
}

int32_t AddTagToInstance(CodecState*, int32_t kind, const char* name, const void* value, uint32_t length,
                         int32_t dataType, int32_t replace) {
  // The codec's text carries its terminator; the list adds the type's own, as for any caller.
  return OggVorbisTestCurrent()->AddTag(kind, name, value, length, dataType, replace != 0);
}

class OggVorbisTest : public AudioMemoryTest {
 protected:
  void TearDown() override {
    // A test that never calls Open, such as the one for the allocation hooks, has no instance to
    // close.
    if (instance_ != nullptr) {
      // The state lives inside the instance, so the codec is closed before the instance is
      // destroyed.
      instance_->descriptor.close(&instance_->state);
      PluginRegistry::DestroyCodecInstance(instance_);
    }
    AudioMemoryTest::TearDown();
  }
  int32_t Open(std::vector<unsigned char> bytes, bool seekable = true) {
    // One instance serves the whole test: a later Open keeps it and its tag callback and changes
    // only the bytes behind the file.
    if (instance_ == nullptr) {
      EXPECT_EQ(registry_.CreateCodecInstance(GetOggVorbisCodecDescriptor(), &instance_), kAudioOk);
      OggVorbisTestCurrent() = instance_;
      instance_->state.addTag = AddTagToInstance;
    }
    file_.bytes = std::move(bytes);
    // An earlier open or decode may have left the position anywhere, and the new bytes must be
    // read from their start.
    file_.position = 0;
    file_.Attach(&instance_->state, seekable);
    return instance_->descriptor.open(&instance_->state, 0, nullptr);
  }
  // Decodes everything into 16-bit samples; the last read's result.
  int32_t DecodeAll(std::vector<int16_t>* samples) {
    std::vector<unsigned char> buffer(8192);
    // The bound turns a codec that never reports an end into a kAudioInternal result instead of a
    // test that hangs.
    for (int guard = 0; guard < 100000; ++guard) {
      uint32_t got = 0;
      const int32_t result = instance_->descriptor.read(&instance_->state, buffer.data(), 8192, &got);
      const int16_t* values = reinterpret_cast<const int16_t*>(buffer.data());
      // Samples are kept before the result is looked at, so data delivered together with the final
      // result still counts. got is in bytes, and got / 2 counts values over all channels, not
      // frames.
      samples->insert(samples->end(), values, values + got / 2);
      if (result != kAudioOk) return result;
    }
    return kAudioInternal;
  }
  const WaveFormatRecord& Format() const { return *instance_->state.waveFormats; }

  PluginRegistry registry_;
  CodecInstance* instance_ = nullptr;
  MemoryFile file_;
};


TEST_F(OggVorbisTest, ASineOpensAsSixteenBitStereoAndDecodesToItsLevel) {
  const std::vector<unsigned char> bytes = EncodeSine(2, 44100, 44100, 440.0f, 0.5f, {"ARTIST=x", "nonsense"});
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(Open(bytes), kAudioOk);
  EXPECT_EQ(Format().format, 2);
  EXPECT_EQ(Format().channels, 2);
  EXPECT_EQ(Format().rate, 44100);
  EXPECT_EQ(Format().lengthSamples, 44100u);
  // Two channels of two bytes each.
  EXPECT_EQ(Format().blockAlign, 4u);
  ASSERT_NE(instance_->tags, nullptr);
  TagRecord tag{};
  ASSERT_EQ(instance_->tags->Get("ARTIST", 0, &tag), kAudioOk);
  EXPECT_EQ(tag.kind, 3);
  EXPECT_EQ(tag.dataType, 3);
  EXPECT_STREQ(static_cast<const char*>(tag.data), "x");
  EXPECT_EQ(instance_->tags->Get("nonsense", 0, &tag), kAudioTagNotFound) << "no '=': skipped at open";

  std::vector<int16_t> samples;
  EXPECT_EQ(DecodeAll(&samples), kAudioEndOfData);
  ASSERT_EQ(samples.size(), 2u * 44100u);
  // The source's RMS per channel from a plain loop: amplitude x (c + 1) / 2 / sqrt(2).
  for (int c = 0; c < 2; ++c) {
    double sum = 0;
    for (size_t f = 0; f < 44100; ++f) sum += std::pow(samples[f * 2 + c] / 32768.0, 2);
    const double rms = std::sqrt(sum / 44100.0);
    // With amplitude 0.5 this gives about 0.177 for channel 0 and 0.354 for channel 1, so swapped
    // channels would fail the 5 percent tolerance as well as a wrong level.
    const double expected = 0.5 * (c + 1) / 2.0 / std::sqrt(2.0);
    EXPECT_NEAR(rms, expected, 0.05 * expected) << c;
  }
}

// A seek to sample 11025 of 22050 must leave exactly 11025 samples to decode, which shows that it
// lands on the sample and not merely on a nearby packet. The file is then told to refuse seeks,
// and the same call has to report that instead of succeeding.
TEST_F(OggVorbisTest, SeekingAndItsRefusal) {
  ASSERT_EQ(Open(EncodeSine(1, 22050, 22050, 300.0f, 0.3f)), kAudioOk);
  EXPECT_EQ(instance_->descriptor.setPosition(&instance_->state, 0, 11025, 2), kAudioOk);
  std::vector<int16_t> samples;
  EXPECT_EQ(DecodeAll(&samples), kAudioEndOfData);
  EXPECT_EQ(samples.size(), 22050u - 11025u);
  file_.refuseSeeks = true;
  EXPECT_EQ(instance_->descriptor.setPosition(&instance_->state, 0, 100, 2), kAudioSeekOutOfRange)
      << "the refused seek reached the library as a failure";
}

TEST_F(OggVorbisTest, AStreamThatCannotSeekHasNoKnownLength) {
  ASSERT_EQ(Open(EncodeSine(2, 48000, 4800, 500.0f, 0.3f), false), kAudioOk);
  // The length is a marker value here, yet the decode below still has to deliver all 4800 frames
  // and stop at the end of the data.
  EXPECT_EQ(Format().lengthSamples, kOggUnknownLength);
  std::vector<int16_t> samples;
  EXPECT_EQ(DecodeAll(&samples), kAudioEndOfData);
  EXPECT_EQ(samples.size(), 2u * 4800u);
}

TEST_F(OggVorbisTest, AChainedFileSumsItsLinks) {
  std::vector<unsigned char> bytes = EncodeSine(2, 44100, 44100, 440.0f, 0.3f);
  const std::vector<unsigned char> second = EncodeSine(2, 44100, 22050, 660.0f, 0.3f, {"TITLE=second"});
  // A chained file is simply one complete Ogg stream after another. Both links have the same
  // channel count and rate, so only their lengths and tags differ.
  bytes.insert(bytes.end(), second.begin(), second.end());
  ASSERT_EQ(Open(bytes), kAudioOk);
  // 44100 frames of the first link plus 22050 of the second.
  EXPECT_EQ(Format().lengthSamples, 66150u);
  std::vector<int16_t> samples;
  EXPECT_EQ(DecodeAll(&samples), kAudioEndOfData);
  EXPECT_EQ(samples.size(), 2u * 66150u);
  TagRecord tag{};
  ASSERT_NE(instance_->tags, nullptr);
  // TITLE exists only in the second link, so it is looked up after the decode has passed through
  // both.
  EXPECT_EQ(instance_->tags->Get("TITLE", 0, &tag), kAudioOk) << "the second link's tags arrive while reading";
}

// Builds a RIFF WAVE file around the Ogg bytes: a 12-byte RIFF header, a format chunk of 8 + 16
// bytes and an 8-byte data header, 44 bytes before the first Ogg byte.
std::vector<unsigned char> Wrap(const std::vector<unsigned char>& ogg, uint16_t tag) {
  std::vector<unsigned char> out;
  auto word = [&](uint32_t value) {
    // Lowest byte first, as RIFF stores its sizes.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: the WAVE word, the format chunk, the data
  // header and the payload come to 36 bytes plus the Ogg size.
  word(static_cast<uint32_t>(4 + 8 + 16 + 8 + ogg.size()));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  word(16);
  out.push_back(static_cast<unsigned char>(tag));
  out.push_back(static_cast<unsigned char>(tag >> 8));
  // The rest of the 16-byte format body after the 2-byte tag. It stays zero, so a wrapper that
  // opens must take its channels and rate from the Ogg data.
  for (int i = 0; i < 14; ++i) out.push_back(0);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  word(static_cast<uint32_t>(ogg.size()));
  out.insert(out.end(), ogg.begin(), ogg.end());
  return out;
}

TEST_F(OggVorbisTest, AWaveWrapperMustCarryTheVorbisTag) {
  const std::vector<unsigned char> ogg = EncodeSine(2, 44100, 4410, 440.0f, 0.3f);
  // The same Ogg bytes are wrapped both times, so the tag alone decides between refusal and
  // success.
  EXPECT_EQ(Open(Wrap(ogg, 0x0001)), kAudioUnsupported);
  ASSERT_EQ(Open(Wrap(ogg, kOggWaveFormatTag)), kAudioOk);
  EXPECT_EQ(Format().lengthSamples, 4410u);
  std::vector<int16_t> samples;
  EXPECT_EQ(DecodeAll(&samples), kAudioEndOfData);
  EXPECT_EQ(samples.size(), 2u * 4410u);
}

TEST_F(OggVorbisTest, BadDataEndsInAnErrorNeverACrash) {
  const std::vector<unsigned char> good = EncodeSine(2, 44100, 8000, 440.0f, 0.3f);
  EXPECT_EQ(Open({}), kAudioUnsupported);
  EXPECT_EQ(Open({'O', 'g', 'g'}), kAudioUnsupported);
  std::vector<unsigned char> corrupt = good;
  // Flips bits in every seventh byte, starting with the very first one. Either answer to the open
  // is accepted below.
  for (size_t i = 0; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
  const int32_t corruptResult = Open(corrupt);
  EXPECT_TRUE(corruptResult == kAudioUnsupported || corruptResult == kAudioOk);
  // Cuts at a half, at an eighth and after 60 bytes. A cut file may be refused at open, but once
  // it opens, running out of bytes has to read as the normal end of data.
  for (size_t cut : {good.size() / 2, good.size() / 8, size_t{60}}) {
    const int32_t result = Open(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(cut)));
    if (result != kAudioOk) {
      EXPECT_EQ(result, kAudioUnsupported) << cut;
      continue;
    }
    std::vector<int16_t> samples;
    EXPECT_EQ(DecodeAll(&samples), kAudioEndOfData) << cut;
  }
}

// Each input value is its own one-based position, so an expected array lists which input slot
// every output slot takes. For six channels, 1, 3, 2, 6, 4, 5 means L, R, C, LFE, SL, SR. The
// frames are rearranged in place.
TEST(OggVorbisFrames, SixAndEightChannelFramesComeOutInTheEnginesOrder) {
  // Vorbis order L, C, R, SL, SR, LFE.
  int16_t six[6] = {1, 2, 3, 4, 5, 6};
  ReorderVorbisFrames(six, 1, 6);
  const int16_t sixOut[6] = {1, 3, 2, 6, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(six[i], sixOut[i]) << i;
  int16_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ReorderVorbisFrames(eight, 1, 8);
  const int16_t eightOut[8] = {1, 3, 2, 8, 6, 7, 4, 5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(eight[i], eightOut[i]) << i;
  int16_t stereo[2] = {1, 2};
  ReorderVorbisFrames(stereo, 1, 2);
  // Two channels already agree in both orders, so the first sample stays where it was.
  EXPECT_EQ(stereo[0], 1);
}

// The counter only grows: 100 bytes and 10 x 8 bytes make 180, a reallocation to 300 adds all 300
// to make 480, and the frees take nothing off.
TEST_F(OggVorbisTest, TheAllocationHooksCountWhatTheyGive) {
  uint32_t total = 0;
  void* a = OggAllocate(&total, 100);
  void* b = OggAllocateZeroed(&total, 10, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The last of the 80 bytes, so the clearing covers count times size.
  EXPECT_EQ(static_cast<unsigned char*>(b)[79], 0);
  EXPECT_EQ(total, 180u);
  a = OggReallocate(&total, a, 300);
  EXPECT_EQ(total, 480u) << "the new size, not the difference";
  OggFree(&total, a);
  OggFree(&total, b);
  EXPECT_EQ(total, 480u);
  // SIZE_MAX x 2 does not fit in size_t. The answer has to be null, not a small block from the
  // wrapped product.
  EXPECT_EQ(OggAllocateZeroed(nullptr, SIZE_MAX, 2), nullptr);
}

}  // namespace
