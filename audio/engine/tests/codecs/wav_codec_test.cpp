/*
 * Builds small RIFF WAVE images in memory, opens each through the WAVE codec and checks the
 * format, samples, loops, cues and result codes that come back. WavWriter lays the chunks down in
 * the order its methods are called, which the forward-only case depends on, and Finish yields the
 * bytes. CodecOnBytes then runs the codec over them: Open comes first, Format and ReadAll show the
 * outcome, and its arrow operator reaches the codec record for direct descriptor calls.
 */
#include "audio/engine/codecs/wav_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"
#include "audio/engine/tests/codecs/sound_marker_check.h"

namespace {

// The extra bytes that follow the IMA ADPCM format fields, low byte first as RIFF stores numbers:
// 64 becomes 0x40, 0x00.
std::vector<unsigned char> SamplesPerBlock(uint16_t samples) {
  return {static_cast<unsigned char>(samples), static_cast<unsigned char>(samples >> 8)};
}

class WavCodecTest : public AudioMemoryTest {};

TEST_F(WavCodecTest, EightBitSamplesAreDeliveredSigned) {
  WavWriter wav;
  wav.Format(kWaveTagPcm, 1, 8000, 1, 8);
  // WAVE keeps 8-bit samples unsigned with silence at 0x80, while the engine's are signed, so
  // every byte shifts by 0x80: 0x80 becomes 0x00, 0xFF becomes 0x7F, 0x00 becomes 0x80 and 0x7F
  // becomes 0xFF.
  wav.Data({0x80, 0xFF, 0x00, 0x7F});
  const std::vector<unsigned char> bytes = wav.Finish();
  CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Format().format, kSampleFormatPcm8);
  EXPECT_EQ(codec.Format().lengthSamples, 4u);
  EXPECT_EQ(codec->ForwardIsReady(), kAudioUnrecognisedFormat) << "8-bit data needs converting";
  const std::vector<unsigned char> read = codec.ReadAll();
  const std::vector<unsigned char> expected = {0x00, 0x7F, 0x80, 0xFF};
  EXPECT_EQ(read, expected);
}

TEST_F(WavCodecTest, ADataChunkLongerThanTheFileIsCutAtItsEnd) {
  WavWriter wav;
  wav.Format(kWaveTagPcm, 2, 44100, 4, 16);
  // The chunk header claims 100000 bytes but only 400 follow. Both lengths must come from what is
  // there: 400 bytes at 4 bytes a frame are 100 frames.
  wav.Chunk("data", std::vector<unsigned char>(400, 1), 100000);
  const std::vector<unsigned char> bytes = wav.Finish();
  CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Format().lengthBytes, 400u);
  EXPECT_EQ(codec.Format().lengthSamples, 100u);
  EXPECT_EQ(codec->ForwardIsReady(), kAudioOk);
  int32_t last = 0;
  EXPECT_EQ(codec.ReadAll(4096, &last).size(), 400u);
  EXPECT_EQ(last, kAudioEndOfData);
}

TEST_F(WavCodecTest, AReadAtTheDataEndGivesEndOfDataAndNothing) {
  WavWriter wav;
  wav.Format(kWaveTagPcm, 1, 22050, 2, 16);
  wav.Data(std::vector<unsigned char>(64, 7));
  wav.Chunk("junk", std::vector<unsigned char>(32, 9));
  const std::vector<unsigned char> bytes = wav.Finish();
  CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  unsigned char buffer[128];
  uint32_t got = 0;
  // A request past the data is cut to it (the chunk after the data is never delivered).
  EXPECT_EQ(codec->descriptor.read(&codec->state, buffer, 128, &got), kAudioEndOfData);
  // The end-of-data result can arrive together with bytes, so a caller has to use the count
  // whatever the result says. Only the next read, which starts at the end, gives a count of 0.
  EXPECT_EQ(got, 64u);
  EXPECT_EQ(codec->descriptor.read(&codec->state, buffer, 128, &got), kAudioEndOfData);
  EXPECT_EQ(got, 0u);
}

TEST_F(WavCodecTest, AFactLengthOffByMoreThanABlockIsReplacedByTheBlockCount) {
  // The stored length may differ from the block count by one block, inclusive. 576 is 64 short of
  // 640 and is kept; 575 and 705 are 65 off and give way to 640, as 0 does.
  struct Case {
    uint32_t fact;
    uint32_t expected;
  };
  // 10 blocks of 64 samples: 640 frames.
  for (const Case& c : {Case{600, 600}, Case{576, 576}, Case{575, 640}, Case{705, 640}, Case{0, 640}}) {
    WavWriter wav;
    wav.Format(kWaveTagImaAdpcm, 1, 44100, 36, 4, SamplesPerBlock(64));
    wav.Fact(c.fact);
    wav.Data(std::vector<unsigned char>(360, 0));
    const std::vector<unsigned char> bytes = wav.Finish();
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec.Format().lengthSamples, c.expected) << c.fact;
  }
}

TEST_F(WavCodecTest, SamplerLoopsAreTakenOnlyWhenTheyLieInsideTheData) {
  // The first three fields go into the sampler chunk, the last three are what the opened format
  // must show. A refused loop leaves mode and both loop points at 0.
  struct Case {
    uint32_t loops, start, end;
    uint32_t mode, loopStart, loopEnd;
  };
  // 200 bytes of 16-bit mono are 100 frames, numbered 0 to 99. An empty loop (50 to 50) and a
  // reversed one (60 to 50) are dropped, whereas an end beyond the data is pulled back to frame 99
  // and the loop kept.
  for (const Case& c : {Case{0, 10, 50, 0, 0, 0}, Case{1, 10, 50, kSoundLoopNormal, 10, 50},
                        Case{1, 50, 50, 0, 0, 0}, Case{1, 60, 50, 0, 0, 0},
                        Case{1, 10, 100000, kSoundLoopNormal, 10, 99}}) {
    WavWriter wav;
    wav.Format(kWaveTagPcm, 1, 8000, 2, 16);
    wav.Sampler(c.loops, c.start, c.end);
    wav.Data(std::vector<unsigned char>(200, 0));
    const std::vector<unsigned char> bytes = wav.Finish();
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec.Format().mode, c.mode);
    EXPECT_EQ(codec.Format().loopStart, c.loopStart);
    EXPECT_EQ(codec.Format().loopEnd, c.loopEnd);
  }
}

TEST_F(WavCodecTest, AForwardOnlyFileSeesNoChunkAfterTheData) {
  for (const bool seekable : {true, false}) {
    WavWriter wav;
    wav.Format(kWaveTagPcm, 1, 8000, 2, 16);
    wav.Data(std::vector<unsigned char>(200, 0));
    // Written after the data on purpose. A seekable file can be scanned past the data and wound
    // back for reading; a forward-only one has to stop where the samples begin, so its loop goes
    // unseen.
    wav.Sampler(1, 10, 50);
    const std::vector<unsigned char> bytes = wav.Finish();
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes, seekable);
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec.Format().mode, seekable ? kSoundLoopNormal : 0u);
  }
}

TEST_F(WavCodecTest, ImaKeptCompressedIsFormatSevenWithoutADecodeBuffer) {
  for (const uint16_t tag : {kWaveTagImaAdpcm, kWaveTagImaAdpcmAlt}) {
    WavWriter wav;
    wav.Format(tag, 1, 44100, 36, 4, SamplesPerBlock(64));
    // Two blocks of 36 bytes, each decoding to 64 mono samples.
    wav.Data(std::vector<unsigned char>(72, 0));
    const std::vector<unsigned char> bytes = wav.Finish();
    CodecOnBytes compressed(GetWavCodecDescriptor(), bytes);
    ASSERT_EQ(compressed.Open(kSoundCompressedInMemory), kAudioOk);
    EXPECT_EQ(compressed.Format().format, kSampleFormatImaAdpcm);
    EXPECT_EQ(compressed->decodeBuffer, nullptr);
    EXPECT_EQ(compressed->decodeBufferBytes, 0u);
    EXPECT_EQ(compressed->compressedBlockBytes, 36u);
    CodecOnBytes decoded(GetWavCodecDescriptor(), bytes);
    ASSERT_EQ(decoded.Open(), kAudioOk);
    EXPECT_EQ(decoded.Format().format, kSampleFormatPcm16);
    EXPECT_NE(decoded->decodeBuffer, nullptr);
    // One decoded block: 64 samples of 2 bytes. Reading in pieces of 100 never lines up with 128,
    // so the codec has to carry the rest of a block over to the next read and still deliver 2 x
    // 128 = 256 bytes.
    EXPECT_EQ(decoded->decodeBufferBytes, 128u);
    EXPECT_EQ(decoded.ReadAll(100).size(), 256u) << "two blocks through the decode buffer in odd pieces";
  }
  WavWriter wide;
  // The block size fits three channels (3 x 36 = 108), which leaves the channel count as the
  // reason for the refusal.
  wide.Format(kWaveTagImaAdpcm, 3, 44100, 108, 4, SamplesPerBlock(64));
  wide.Data(std::vector<unsigned char>(108, 0));
  const std::vector<unsigned char> bytes = wide.Finish();
  CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
  EXPECT_EQ(codec.Open(kSoundCompressedInMemory), kAudioTooManyChannels);
}

TEST_F(WavCodecTest, FieldsThatWouldBreakTheArithmeticAreRefused) {
  struct Case {
    uint16_t tag, channels, blockAlign, bits, samplesPerBlock;
  };
  // Zero channels, bits, block size or samples per block would end up as divisors or empty blocks.
  // The other ADPCM rows promise more than a block holds: 36 mono bytes less a 4-byte header leave
  // 64 four-bit codes, not 200, and with two channels 28 bytes remain, 28 codes for each channel
  // instead of 64. The remaining rows pair a tag with a sample width it is refused for, or carry a
  // tag the codec does not take.
  for (const Case& c : {Case{kWaveTagPcm, 0, 2, 16, 0}, Case{kWaveTagPcm, 1, 2, 0, 0}, Case{kWaveTagPcm, 1, 0, 16, 0},
                        Case{kWaveTagImaAdpcm, 1, 0, 4, 64}, Case{kWaveTagImaAdpcm, 1, 36, 4, 200},
                        Case{kWaveTagImaAdpcm, 2, 36, 4, 64}, Case{kWaveTagImaAdpcm, 1, 36, 4, 0},
                        Case{kWaveTagFloat, 1, 2, 16, 0}, Case{kWaveTagPcm, 1, 2, 12, 0}, Case{0x55, 1, 2, 16, 0},
                        Case{0x1234, 1, 2, 16, 0}}) {
    WavWriter wav;
    wav.Format(c.tag, c.channels, 8000, c.blockAlign, c.bits,
               c.tag == kWaveTagImaAdpcm ? SamplesPerBlock(c.samplesPerBlock) : std::vector<unsigned char>{});
    wav.Data(std::vector<unsigned char>(72, 0));
    const std::vector<unsigned char> bytes = wav.Finish();
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
    EXPECT_EQ(codec.Open(), kAudioUnsupported) << c.tag << " " << c.channels << " " << c.blockAlign << " " << c.bits;
  }
}

TEST_F(WavCodecTest, FilesWithoutTheirChunksAreRefused) {
  WavWriter noData;
  noData.Format(kWaveTagPcm, 1, 8000, 2, 16);
  WavWriter noFormat;
  noFormat.Data(std::vector<unsigned char>(8, 0));
  std::vector<unsigned char> notWave = noData.Finish();
  // Offset 8 is the form type, after the 4-byte id and the 4-byte size.
  std::memcpy(notWave.data() + 8, "AVI ", 4);
  // The last entry ends inside the very first id, so even the header read comes up short.
  const std::vector<std::vector<unsigned char>> files = {noData.Finish(), noFormat.Finish(), notWave, {'R', 'I', 'F'}};
  for (const std::vector<unsigned char>& bytes : files) {
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
    EXPECT_EQ(codec.Open(), kAudioUnsupported);
  }
}

TEST_F(WavCodecTest, CuePointsBecomeNamedSyncPointsWithBoundedCountsAndLabels) {
  WavWriter wav;
  wav.Format(kWaveTagPcm, 1, 8000, 2, 16);
  // The stored count claims far more records than the chunk holds.
  wav.Cues({{1, 100}, {2, 0x80000000u}}, 1000000);
  // Labels are tied to cues by id. The second is 300 characters long and must be cut to 255 plus
  // the terminator.
  wav.Labels({{1, "first"}, {2, std::string(300, 'x')}});
  wav.Data(std::vector<unsigned char>(2000, 0));
  const std::vector<unsigned char> bytes = wav.Finish();
  CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  // Valid only because this codec was opened from the WAVE descriptor; another codec's record has
  // no such fields.
  WavCodecRecord* record = reinterpret_cast<WavCodecRecord*>(codec.Get());
  ASSERT_EQ(record->fields.cueCount, 2);
  EXPECT_EQ(record->fields.cues[0].sampleOffset, 100u);
  EXPECT_STREQ(record->fields.cues[0].name, "first");
  EXPECT_EQ(record->fields.cues[1].sampleOffset, 0u) << "a negative offset is stored as 0";
  EXPECT_EQ(std::strlen(record->fields.cues[1].name), 255u);
  // A resource without an engine is enough here: the hook is called by hand and turns the stored
  // cues into sync points. The length matches the file, 2000 bytes of 16-bit mono being 1000
  // frames.
  SoundResource* sound = nullptr;
  ASSERT_EQ(SoundResource::Create(nullptr, &sound), kAudioOk);
  sound->length = 1000;
  sound->format = kSampleFormatPcm16;
  sound->defaultFrequency = 8000.0f;
  ASSERT_EQ(codec->descriptor.soundCreated(&codec->state, 0, sound), kAudioOk);
  // The cue stored at offset 0 sorts ahead of the one at 100, so "first" is expected at index 1 of
  // 2 although the file lists it first.
  ExpectSoundMarker(sound, 2, 1, "first", 100u);
  sound->Release();
}

TEST_F(WavCodecTest, ExtensibleFilesTakeTheChannelMaskAndRefuseOtherSubFormats) {
  for (const bool pcm : {true, false}) {
    // The extensible fields in file order: valid bits per sample, the channel mask, then the
    // 16-byte sub-format. 0x3F has six bits set, one for each channel.
    ByteWriter extension;
    extension.U16(24);
    extension.U32(0x3F);
    const unsigned char guid[16] = {static_cast<unsigned char>(pcm ? 0x01 : 0x02), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    extension.bytes.insert(extension.bytes.end(), guid, guid + 16);
    WavWriter wav;
    wav.Format(kWaveTagExtensible, 6, 48000, 18, 24, extension.bytes);
    // Six channels of 3 bytes make an 18-byte frame, so 180 bytes are 10 frames.
    wav.Data(std::vector<unsigned char>(180, 0));
    const std::vector<unsigned char> bytes = wav.Finish();
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
    if (!pcm) {
      EXPECT_EQ(codec.Open(), kAudioUnsupported);
      continue;
    }
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec.Format().format, kSampleFormatPcm24);
    EXPECT_EQ(codec.Format().channelOrder, 0x3Fu);
    EXPECT_EQ(codec.Format().lengthSamples, 10u);
  }
}

TEST_F(WavCodecTest, FailedAllocationsAreReportedAndLeaveNothing) {
  TestHeap::Get().Install();
  WavWriter wav;
  wav.Format(kWaveTagImaAdpcm, 1, 44100, 36, 4, SamplesPerBlock(64));
  wav.Cues({{1, 5}}, 1);
  wav.Data(std::vector<unsigned char>(36, 0));
  const std::vector<unsigned char> bytes = wav.Finish();
  // Each round refuses an allocation one further into the open. The heap logs every request, so
  // the log's size plus the round number is the index of the one to fail.
  for (int failing = 0; failing < 4; ++failing) {
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
    // Taken after the codec holder is built and compared while it still lives, so the failed open
    // itself has to give back what it took.
    const uint32_t before = GetAudioMemory().CurrentBytes();
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + failing;
    EXPECT_EQ(codec.Open(), kAudioOutOfMemory) << failing;
    TestHeap::Get().failAllocation = -1;
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), before);
  }
}

}  // namespace
