/*
 * Opens headerless bytes through two codec descriptors, one for raw data and one for sounds fed by
 * the caller, with the format supplied in a SoundCreateInfo instead of being read from the data.
 * CodecOnBytes joins a descriptor to an in-memory file, and each test then checks the resulting
 * format record, reads and seeks. The inputs are sized or numbered so that expected lengths and
 * offsets follow from plain arithmetic.
 */
#include "audio/engine/codecs/raw_data_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"

namespace {

class RawDataCodecTest : public AudioMemoryTest {};

// Sets just the three fields that raw data cannot supply itself; the others keep the defaults of
// SoundCreateInfo.
SoundCreateInfo Info(int32_t channels, int32_t rate, int32_t format) {
  SoundCreateInfo info;
  info.channels = channels;
  info.rate = rate;
  info.format = format;
  return info;
}

TEST_F(RawDataCodecTest, TheFormatCheckBitTakesImaAdpcmOnlyWhenKeptCompressed) {
  // 720 bytes are 20 blocks of 36 bytes for one channel, or 10 block pairs for two.
  const std::vector<unsigned char> bytes(720, 0);
  struct Case {
    uint32_t mode;
    int32_t format, channels, result;
  };
  // With the check bit, format 7 needs kSoundCompressedInMemory and at most two channels, and that
  // same mode refuses format 2. Format 11 is refused with the check bit but opens without it, so
  // the bit alone brings in the check.
  for (const Case& c : {Case{kRawModeCheckFormat, 7, 1, kAudioUnsupported},
                        Case{kRawModeCheckFormat | kSoundCompressedInMemory, 7, 1, kAudioOk},
                        Case{kRawModeCheckFormat | kSoundCompressedInMemory, 7, 2, kAudioOk},
                        Case{kRawModeCheckFormat | kSoundCompressedInMemory, 7, 3, kAudioTooManyChannels},
                        Case{kRawModeCheckFormat | kSoundCompressedInMemory, 2, 1, kAudioUnsupported},
                        Case{kRawModeCheckFormat, 2, 1, kAudioOk}, Case{kRawModeCheckFormat, 11, 1, kAudioUnsupported},
                        Case{0, 11, 1, kAudioOk}}) {
    CodecOnBytes codec(GetRawDataCodecDescriptor(), bytes);
    SoundCreateInfo info = Info(c.channels, 44100, c.format);
    EXPECT_EQ(codec.Open(c.mode, &info), c.result) << c.mode << " " << c.format << " " << c.channels;
    if (c.result == kAudioOk && c.format == 7) {
      // Each 36-byte block holds 64 samples of one channel: 720 x 64 / 36 = 1280 samples in mono
      // and 640 in stereo.
      EXPECT_EQ(codec.Format().lengthSamples, 720u * 64u / 36u / static_cast<uint32_t>(c.channels));
      EXPECT_EQ(codec.Format().blockAlign, 36u * static_cast<uint32_t>(c.channels));
      EXPECT_EQ(codec->compressedBlockBytes, 36u * static_cast<uint32_t>(c.channels));
    }
  }
}

TEST_F(RawDataCodecTest, ASeekInTwentyFourBitStereoLandsOnAFrameBoundary) {
  std::vector<unsigned char> bytes(600);
  // Every byte holds the low 8 bits of its own offset, so one byte read after a seek tells where
  // the seek landed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  CodecOnBytes codec(GetRawDataCodecDescriptor(), bytes);
  SoundCreateInfo info = Info(2, 48000, kSampleFormatPcm24);
  ASSERT_EQ(codec.Open(0, &info), kAudioOk);
  // A frame is 2 channels x 3 bytes = 6 bytes, so 600 bytes hold 100 frames.
  EXPECT_EQ(codec.Format().lengthSamples, 100u);
  EXPECT_EQ(codec.Format().blockAlign, 6u);
  for (const uint32_t frame : {0u, 1u, 33u, 99u}) {
    ASSERT_EQ(codec->Seek(0, frame, kAudioUnitSamples), kAudioOk);
    // The position is asked for before the read below, which would move it.
    uint32_t at = 0;
    ASSERT_EQ(codec->GetPosition(&at, kAudioUnitFileBytes), kAudioOk);
    EXPECT_EQ(at, frame * 6u);
    unsigned char first = 0;
    uint32_t got = 0;
    ASSERT_EQ(codec->Read(&first, 1, &got), kAudioOk);
    // Frame 99 starts at byte 594, whose stored value is 594 - 512 = 82.
    EXPECT_EQ(first, static_cast<unsigned char>(frame * 6u));
  }
  // Byte 7 lies inside the second frame. A seek in file bytes keeps it and does not round it to a
  // frame start at 6 or 12.
  ASSERT_EQ(codec->Seek(0, 7, kAudioUnitFileBytes), kAudioOk);
  uint32_t at = 0;
  ASSERT_EQ(codec->GetPosition(&at, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(at, 7u) << "raw bytes are the file position";
}

TEST_F(RawDataCodecTest, SixteenBitReadsAreWholeElements) {
  const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5};
  CodecOnBytes codec(GetRawDataCodecDescriptor(), bytes);
  SoundCreateInfo info = Info(1, 8000, kSampleFormatPcm16);
  ASSERT_EQ(codec.Open(0, &info), kAudioOk);
  unsigned char out[8] = {};
  uint32_t got = 0;
  codec->Read(out, 5, &got);
  // All five bytes were asked for, but the fifth is only half a sample and is held back.
  EXPECT_EQ(got, 4u);
}

// A file marked as holding the other byte order gives its 16-bit samples swapped; 8-bit data and
// files of the machine's order come as stored.
TEST_F(RawDataCodecTest, SixteenBitSamplesOfAByteSwappedFileAreSwapped) {
  const std::vector<unsigned char> bytes = {0x12, 0x34, 0x56, 0x78};
  struct Case {
    int32_t format;
    bool swapped;
    std::vector<unsigned char> expected;
  };
  for (const Case& c : {Case{kSampleFormatPcm16, true, {0x34, 0x12, 0x78, 0x56}},
                        Case{kSampleFormatPcm16, false, {0x12, 0x34, 0x56, 0x78}},
                        Case{kSampleFormatPcm8, true, {0x12, 0x34, 0x56, 0x78}}}) {
    CodecOnBytes codec(GetRawDataCodecDescriptor(), bytes);
    // The byte order is a flag of the file, not of the create info, so it is set on the file
    // before the codec opens. The cast relies on the harness keeping an AudioFile behind the
    // handle.
    if (c.swapped) static_cast<AudioFile*>(codec->state.fileHandle)->SetFlags(kAudioFileBigEndian, 0);
    SoundCreateInfo info = Info(1, 8000, c.format);
    ASSERT_EQ(codec.Open(0, &info), kAudioOk);
    std::vector<unsigned char> out(4, 0);
    uint32_t got = 0;
    codec->Read(out.data(), 4, &got);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(out, c.expected) << c.format << " " << c.swapped;
  }
}

TEST_F(RawDataCodecTest, AUserSoundTakesTheCallersFormatAndDeliversEveryRequest) {
  const std::vector<unsigned char> bytes(4000, 0);
  {
    CodecOnBytes codec(GetUserSoundCodecDescriptor(), bytes);
    // With no channels a frame has no size, so the length and the block size below come out as
    // zero while the open still succeeds.
    SoundCreateInfo info = Info(0, 22050, kSampleFormatPcm16);
    ASSERT_EQ(codec.Open(0, &info), kAudioOk);
    EXPECT_EQ(codec.Format().lengthSamples, 0u);
    EXPECT_EQ(codec.Format().blockAlign, 0u);
  }
  {
    CodecOnBytes codec(GetUserSoundCodecDescriptor(), bytes);
    SoundCreateInfo info = Info(2, 22050, kSampleFormatFloat);
    info.length = 4000;
    ASSERT_EQ(codec.Open(0, &info), kAudioOk);
    // The length is given in bytes: 4000 / (2 channels x 4 bytes) = 500 frames of 8 bytes.
    EXPECT_EQ(codec.Format().lengthSamples, 500u);
    EXPECT_EQ(codec.Format().blockAlign, 8u);
    EXPECT_NE(codec->flags & 0x10u, 0u);
    unsigned char out[64];
    uint32_t got = 0;
    EXPECT_EQ(codec->Read(out, 64, &got), kAudioOk);
    // The request is filled in full.
    EXPECT_EQ(got, 64u);
  }
  // The caller's descriptor has no use for these format values and refuses each at open.
  for (const int32_t format : {0, 6, 7}) {
    CodecOnBytes codec(GetUserSoundCodecDescriptor(), bytes);
    SoundCreateInfo info = Info(1, 22050, format);
    EXPECT_EQ(codec.Open(0, &info), kAudioUnsupported) << format;
  }
}

// A seek of a sound the caller feeds reaches the caller's position callback with its user value;
// without one the seek still succeeds.
struct SeekSeen {
  void* userData = nullptr;
  // Starts at -1 because the expected sub-sound is 0; a callback that never ran could otherwise
  // look right.
  int32_t subsound = -1;
  uint32_t position = 0;
  uint32_t unit = 0;
  int calls = 0;
};
SeekSeen gSeek;
int32_t RecordSeek(void* userData, int32_t subsound, uint32_t position, uint32_t unit) {
  // The right side is built before the assignment, so gSeek.calls still holds the old count and
  // repeated calls add up.
  gSeek = {userData, subsound, position, unit, gSeek.calls + 1};
  return kAudioOk;
}

TEST_F(RawDataCodecTest, AUserSoundsSeekTellsTheCallersPositionCallback) {
  const std::vector<unsigned char> bytes(4000, 0);
  // Only its address matters, as a user value that nothing else in the test shares.
  int owner = 0;
  for (const bool withCallback : {true, false}) {
    // The record is a global, so each case clears what the one before it left.
    gSeek = {};
    CodecOnBytes codec(GetUserSoundCodecDescriptor(), bytes);
    SoundCreateInfo info = Info(2, 22050, kSampleFormatFloat);
    info.length = 4000;
    // The position callback receives this same pointer, although its name speaks of reading.
    info.readCallbackData = &owner;
    if (withCallback) info.setPositionCallback = RecordSeek;
    ASSERT_EQ(codec.Open(0, &info), kAudioOk);
    EXPECT_EQ(codec->Seek(0, 123, kAudioUnitSamples), kAudioOk);
    if (!withCallback) {
      EXPECT_EQ(gSeek.calls, 0);
      continue;
    }
    EXPECT_EQ(gSeek.calls, 1);
    EXPECT_EQ(gSeek.userData, &owner);
    EXPECT_EQ(gSeek.subsound, 0);
    EXPECT_EQ(gSeek.position, 123u);
    EXPECT_EQ(gSeek.unit, kAudioUnitSamples);
  }
}

}  // namespace
