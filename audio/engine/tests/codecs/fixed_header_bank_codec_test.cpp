/*
 * Writes small sound banks in memory with chosen header fields, opens them through the
 * fixed-header bank codec and compares what comes out with the ramps, blocks or tones that went
 * in. The usual path is a FixedBank filled with FixedSound entries, Build to get the bytes, a
 * BankOnBytes around them, Open with a mode and creation info where needed, then Samples or Format
 * by sub-sound index. Refused banks are told apart by the exact result of Open. Where the writer
 * cannot give a broken header, the built bytes are patched, and a few checks look straight into
 * the codec's record.
 */
#include "audio/engine/codecs/banks/fixed_header_bank_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/bank_codec_harness.h"
#include "audio/engine/tests/codecs/bank_failed_open_check.h"
#include "audio/engine/tests/codecs/bank_tone_check.h"
#include "audio/engine/tests/codecs/mpeg_test_encoder.h"
#include "audio/engine/tests/codecs/sound_bank_writer.h"
#include "audio/engine/tests/codecs/sound_marker_check.h"

namespace {

using bank_test::BankOnBytes;
using bank_test::FixedBank;
using bank_test::FixedSound;

class FixedHeaderBankCodecTest : public AudioMemoryTest {};

// Fixes the last two arguments of the shared ramp, so stored data and expected samples agree
// whenever frames, channels and start do. Different starts let a test see which sound's data was
// really read.
std::vector<int16_t> Ramp(uint32_t frames, int32_t channels, int32_t start) {
  return bank_test::Ramp(frames, channels, start, 5, -700);
}

// Gives a sound whose length and data match; fields not set here keep the writer's defaults. An
// empty name is meaningful to the codec, and tests that change channels or flags afterwards leave
// the data as it was made here.
FixedSound Pcm16Sound(const char* name, uint16_t channels, uint32_t frames, int32_t start) {
  FixedSound s;
  s.name = name;
  s.channels = channels;
  s.lengthSamples = frames;
  s.data = bank_test::Pcm16Bytes(Ramp(frames, channels, start));
  return s;
}

TEST_F(FixedHeaderBankCodecTest, TheVersionPlacesTheDataAndOldVersionsAreRefused) {
  // 0x30001 is the lowest version tried that opens, as 0x30000 is refused below. 0x3FFFF and
  // 0x40000 sit on either side of the change in file header size.
  for (uint32_t version : {0x30001u, 0x3FFFFu, 0x40000u, 0x50000u}) {
    FixedBank bank;
    bank.version = version;
    bank.sounds = {Pcm16Sound("first", 1, 40, 11), Pcm16Sound("second", 1, 30, 99)};
    const std::vector<unsigned char> bytes = bank.Build();
    BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bytes);
    ASSERT_EQ(codec.Open(), kAudioOk) << version;
    // The header block's size is read from bytes 8 and 9, low byte first. The sample data follows
    // the file header and this block, so a block of 160 bytes would put the first sound at 184 in
    // a version below 0x40000 and at 208 from there on.
    const uint32_t headerBlock = bytes[8] | bytes[9] << 8;
    // The cast relies on the codec instance being at the very start of its bank record.
    EXPECT_EQ(reinterpret_cast<FixedHeaderBankRecord*>(codec.operator->())->fields.dataOffsets[0],
              (version < 0x40000 ? 24u : 48u) + headerBlock)
        << version;
    EXPECT_EQ(codec.Samples(0), Ramp(40, 1, 11)) << version;
    EXPECT_EQ(codec.Samples(1), Ramp(30, 1, 99)) << version;
  }
  FixedBank old;
  old.version = 0x30000;
  old.sounds = {Pcm16Sound("first", 1, 40, 11)};
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), old.Build());
  EXPECT_EQ(codec.Open(), kAudioUnsupportedVersion);
}

TEST_F(FixedHeaderBankCodecTest, ASoundWithoutANamePlaysTheDataOfTheSoundBeforeIt) {
  FixedBank bank;
  // The third sound has data of its own starting at 0, so getting the ramp from 300 shows that the
  // second sound's data was used instead.
  bank.sounds = {Pcm16Sound("one", 1, 40, 0), Pcm16Sound("two", 1, 64, 300), Pcm16Sound("", 1, 64, 0)};
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.State()->subsoundCount, 3);
  EXPECT_EQ(codec.Samples(2), Ramp(64, 1, 300));
  // The first sound has no sound before it.
  FixedBank first;
  first.sounds = {Pcm16Sound("", 1, 40, 0)};
  BankOnBytes refused(FixedHeaderBankCodec::GetDescriptor(), first.Build());
  EXPECT_EQ(refused.Open(), kAudioReadFailed);
}

TEST_F(FixedHeaderBankCodecTest, AnInclusionListChoosesTheSubSounds) {
  FixedBank bank;
  for (int i = 0; i < 10; ++i) bank.sounds.push_back(Pcm16Sound(("n" + std::to_string(i)).c_str(), 1, 32, 10 * i));
  const std::vector<unsigned char> bytes = bank.Build();
  // The list is out of order on purpose: the chosen sounds come out in bank order, as n2, n5 and
  // n7. Sub-sound 1 is therefore n5, whose ramp starts at 10 * 5 = 50.
  const int32_t list[] = {7, 2, 5};
  SoundCreateInfo info;
  info.subsoundList = list;
  info.subsoundListCount = 3;
  info.subsoundCount = 3;
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bytes);
  ASSERT_EQ(codec.Open(0, &info), kAudioOk);
  EXPECT_EQ(codec.State()->subsoundCount, 3);
  EXPECT_STREQ(codec.Format(0).name, "n2");
  EXPECT_STREQ(codec.Format(2).name, "n7");
  EXPECT_EQ(codec.Samples(1), Ramp(32, 1, 50));
  // A count that is not the caller's sub-sound count leaves the list unused.
  const int32_t other[] = {1};
  SoundCreateInfo ignored;
  ignored.subsoundList = other;
  ignored.subsoundListCount = 1;
  ignored.subsoundCount = 3;
  BankOnBytes all(FixedHeaderBankCodec::GetDescriptor(), bytes);
  ASSERT_EQ(all.Open(0, &ignored), kAudioOk);
  EXPECT_EQ(all.State()->subsoundCount, 10);
  // The bank's indexes run from 0 to 9, so 10 is the first one out of range. Here the counts
  // agree, so the list is used and the whole open is refused.
  const int32_t beyond[] = {1, 10, 3};
  SoundCreateInfo bad = info;
  bad.subsoundList = beyond;
  bad.subsoundListCount = 3;
  BankOnBytes refused(FixedHeaderBankCodec::GetDescriptor(), bytes);
  EXPECT_EQ(refused.Open(0, &bad), kAudioInvalidArgument);
}

TEST_F(FixedHeaderBankCodecTest, AScrambledBankOpensOnlyWithItsKey) {
  FixedBank bank;
  bank.key = "k3y";
  bank.sounds = {Pcm16Sound("secret", 2, 50, 1234)};
  const std::vector<unsigned char> bytes = bank.Build();
  SoundCreateInfo info;
  info.codecText = "k3y";
  // The key is given twice, to the harness and in the creation info. A wrong key and no key at all
  // both end in kAudioUnsupported.
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bytes, "k3y");
  ASSERT_EQ(codec.Open(0, &info), kAudioOk);
  EXPECT_STREQ(codec.Format(0).name, "secret");
  EXPECT_EQ(codec.Samples(0), Ramp(50, 2, 1234));
  info.codecText = "key";
  BankOnBytes wrong(FixedHeaderBankCodec::GetDescriptor(), bytes, "key");
  EXPECT_EQ(wrong.Open(0, &info), kAudioUnsupported);
  BankOnBytes none(FixedHeaderBankCodec::GetDescriptor(), bytes);
  EXPECT_EQ(none.Open(), kAudioUnsupported);
}

TEST_F(FixedHeaderBankCodecTest, StreamOpensWidenMonoToTheWidestSoundAndSampleOpensDoNot) {
  FixedBank bank;
  bank.sounds = {Pcm16Sound("mono", 1, 30, 40), Pcm16Sound("stereo", 2, 30, 0)};
  const std::vector<unsigned char> bytes = bank.Build();
  BankOnBytes stream(FixedHeaderBankCodec::GetDescriptor(), bytes);
  // The bank's widest sound has two channels, so a stream open gives the mono sound two as well,
  // with each sample repeated: 30 frames become 60 samples. This lets one stream move between
  // sub-sounds without changing its channel count.
  ASSERT_EQ(stream.Open(kSoundStreamMode), kAudioOk);
  ASSERT_EQ(stream->descriptor.soundCreated(stream.State(), 0, nullptr), kAudioOk);
  const std::vector<int16_t> mono = stream.Samples(0);
  const std::vector<int16_t> source = Ramp(30, 1, 40);
  ASSERT_EQ(mono.size(), 30u * 2);
  for (size_t f = 0; f < 30; ++f) {
    EXPECT_EQ(mono[f * 2], source[f]) << f;
    EXPECT_EQ(mono[f * 2 + 1], source[f]) << f;
  }
  BankOnBytes sample(FixedHeaderBankCodec::GetDescriptor(), bytes);
  ASSERT_EQ(sample.Open(), kAudioOk);
  ASSERT_EQ(sample->descriptor.soundCreated(sample.State(), 0, nullptr), kAudioOk);
  // Opened as a sample, the same sound keeps its single channel and its 30 samples.
  EXPECT_EQ(sample.Samples(0), source);
  // A stereo sound in a bank of four channels gets two silent ones.
  FixedBank quad;
  quad.sounds = {Pcm16Sound("stereo", 2, 30, 9), Pcm16Sound("quad", 4, 30, 0)};
  BankOnBytes wide(FixedHeaderBankCodec::GetDescriptor(), quad.Build());
  ASSERT_EQ(wide.Open(kSoundStreamMode), kAudioOk);
  const std::vector<int16_t> stereo = wide.Samples(0);
  const std::vector<int16_t> pairs = Ramp(30, 2, 9);
  ASSERT_EQ(stereo.size(), 30u * 4);
  // Only mono is copied to other channels. Stereo keeps its pair in the first two places of each
  // four-sample frame and the rest is zero.
  for (size_t f = 0; f < 30; ++f) {
    EXPECT_EQ(stereo[f * 4], pairs[f * 2]);
    EXPECT_EQ(stereo[f * 4 + 1], pairs[f * 2 + 1]);
    EXPECT_EQ(stereo[f * 4 + 2], 0);
    EXPECT_EQ(stereo[f * 4 + 3], 0);
  }
  EXPECT_EQ(wide.Format(1).channelOrder, 0x33u);
}

TEST_F(FixedHeaderBankCodecTest, BigEndianAndEightBitDataReadAsNativeSignedSamples) {
  FixedBank bank;
  bank.flags = kFixedBankBigEndian;
  FixedSound s = Pcm16Sound("be", 1, 20, -500);
  // The ramp is made low byte first, so each pair is swapped to get the big-endian data that the
  // bank's flag announces.
  for (size_t i = 0; i + 1 < s.data.size(); i += 2) std::swap(s.data[i], s.data[i + 1]);
  FixedSound bytes8;
  bytes8.name = "eight";
  bytes8.flags = kFixedSoundPcm8;
  bytes8.lengthSamples = 4;
  // Stored 8-bit samples are unsigned with their middle at 0x80 and are read as signed, 128 lower:
  // 0x00 gives -128, 0x7F gives -1, 0x80 gives 0 and 0xFF gives 127. The big-endian flag of the
  // bank has no effect on them.
  bytes8.data = {0x00, 0x7F, 0x80, 0xFF};
  bank.sounds = {s, bytes8};
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Samples(0), Ramp(20, 1, -500));
  EXPECT_EQ(codec.Format(1).format, kSampleFormatPcm8);
  // Samples returns 16-bit values, so the 8-bit sound is positioned and read directly.
  ASSERT_EQ(codec->Seek(1, 0, kAudioUnitSamples), kAudioOk);
  signed char eight[4] = {};
  uint32_t got = 0;
  ASSERT_EQ(codec->Read(eight, 4, &got), kAudioOk);
  ASSERT_EQ(got, 4u);
  EXPECT_EQ(eight[0], -128);
  EXPECT_EQ(eight[1], -1);
  EXPECT_EQ(eight[2], 0);
  EXPECT_EQ(eight[3], 127);
}

TEST_F(FixedHeaderBankCodecTest, AnInlineImaSoundSeeksToItsBlockAndDropsTheSamplesBefore) {
  std::mt19937 random(5);
  FixedSound s;
  s.name = "ima";
  s.flags = kFixedSoundIma;
  s.lengthSamples = 256;
  // Each block is 36 bytes: a 16-bit starting sample, a step index, a zero byte and 32 bytes of
  // 4-bit codes, which make 64 samples. The step index stays below 70, inside the IMA table's
  // range of 0 to 88, while the codes may be anything.
  for (int b = 0; b < 4; ++b) {
    bank_test::Put16(s.data, static_cast<uint16_t>(random() % 3000));
    s.data.push_back(static_cast<unsigned char>(random() % 70));
    s.data.push_back(0);
    for (int i = 0; i < 32; ++i) s.data.push_back(static_cast<unsigned char>(random()));
  }
  std::vector<int16_t> reference(256);
  ASSERT_EQ(AudioDecodeImaAdpcmMono(s.data.data(), reference.data(), 4, 36, 64, 1), kAudioOk);
  FixedBank bank;
  bank.sounds = {s};
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Samples(0), reference);
  // Sample 100 lies in the second block, which covers 64 to 127. Decoding has to begin at 64 and
  // drop 36 samples, as a block can only be decoded from its header; 256 - 100 leaves 156.
  const std::vector<int16_t> rest = codec.Samples(0, 100);
  ASSERT_EQ(rest.size(), 156u);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), reference.begin() + 100));
}

// Kept compressed (a sample open with the compressed mode), IMA ADPCM sounds the engine's decoders
// read keep their format and hand out their stored blocks from the block of the position; a stream
// open of the same bank, and word-interleaved stereo blocks, are decoded.
TEST_F(FixedHeaderBankCodecTest, KeptCompressedImaSoundsReadTheirStoredBlocks) {
  std::mt19937 random(9);
  FixedBank bank;
  // The three rows are mono, stereo with the stereo flag, and two channels without that flag. The
  // last is the word-interleaved layout, which comes out as 16-bit PCM even in the compressed
  // mode.
  for (uint32_t flags : {kFixedSoundIma, kFixedSoundIma | kFixedSoundStereoIma, kFixedSoundIma}) {
    FixedSound s;
    s.name = "ima" + std::to_string(bank.sounds.size());
    s.flags = flags;
    s.channels = bank.sounds.empty() ? 1 : 2;
    // 251 samples in four blocks of 64, so the length ends inside the last block while the data
    // still holds that block whole.
    s.lengthSamples = 4 * 64 - 5;
    // Step indexes in range wherever either layout looks for them.
    for (uint32_t i = 0; i < 4 * kImaAdpcmBlockBytes * s.channels; ++i)
      s.data.push_back(static_cast<unsigned char>(i % 4 >= 2 ? random() % 60 : random()));
    bank.sounds.push_back(s);
  }
  const std::vector<unsigned char> file = bank.Build();
  BankOnBytes kept(FixedHeaderBankCodec::GetDescriptor(), file);
  ASSERT_EQ(kept.Open(kSoundCompressedInMemory), kAudioOk);
  for (int32_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const FixedSound& s = bank.sounds[static_cast<size_t>(row)];
    const WaveFormatRecord format = kept.Format(row);
    ASSERT_EQ(format.format, row < 2 ? kSampleFormatImaAdpcm : kSampleFormatPcm16);
    if (row == 2) continue;
    EXPECT_EQ(format.blockAlign, kImaAdpcmBlockBytes * s.channels);
    // Position 130 lies in the third block: the blocks from there on, as stored.
    const std::vector<int16_t> words = kept.Samples(row, 130);
    // 130 / 64 is 2, so two blocks are skipped: 72 bytes for mono and 144 for stereo. Samples
    // hands the stored bytes out as 16-bit words, so each word is compared with two bytes, low
    // byte first.
    const size_t from = 2 * kImaAdpcmBlockBytes * s.channels;
    ASSERT_EQ(words.size() * 2, s.data.size() - from);
    for (size_t i = 0; i < words.size(); ++i)
      ASSERT_EQ(static_cast<uint16_t>(words[i]), s.data[from + 2 * i] | s.data[from + 2 * i + 1] << 8) << i;
  }
  BankOnBytes streamed(FixedHeaderBankCodec::GetDescriptor(), file);
  // With both modes set, streaming wins and the sound is decoded. Its 251 frames come out as 502
  // samples.
  ASSERT_EQ(streamed.Open(kSoundCompressedInMemory | kSoundStreamMode), kAudioOk);
  EXPECT_EQ(streamed.Format(0).format, kSampleFormatPcm16);
  // Decoded, and widened to the bank's stereo as streams are.
  EXPECT_EQ(streamed.Samples(0).size(), 2u * bank.sounds[0].lengthSamples);
}

TEST_F(FixedHeaderBankCodecTest, DefaultsAndSyncPointsReachTheCreatedSound) {
  FixedBank bank;
  FixedSound s = Pcm16Sound("marked", 1, 100, 0);
  s.rate = 22050;
  s.volume = 51;
  s.pan = 0;
  s.priority = 7;
  s.minDistance = 2.0f;
  s.maxDistance = 40.0f;
  // The second name is longer than a marker keeps: 300 characters are cut to 255, as the marker
  // check below expects.
  s.syncPoints = {{10, "first"}, {80, std::string(300, 'z')}};
  bank.sounds = {s};
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  SoundResource* sound = nullptr;
  ASSERT_EQ(SoundResource::Create(nullptr, &sound), kAudioOk);
  // The sound is made by hand, so its length and 3D mode are filled in before soundCreated applies
  // the header's defaults and sync points to it.
  sound->length = 100;
  sound->mode |= kSound3D;
  ASSERT_EQ(codec->descriptor.soundCreated(codec.State(), 0, sound), kAudioOk);
  float frequency = 0, volume = 0, pan = 0;
  int32_t priority = 0;
  ASSERT_EQ(sound->GetDefaults(&frequency, &volume, &pan, &priority), kAudioOk);
  EXPECT_EQ(frequency, 22050.0f);
  // The stored volume and pan are bytes scaled to floats: 51 / 255 is 0.2, and a pan of 0 is the
  // far left end, -1.
  EXPECT_FLOAT_EQ(volume, 0.2f);
  EXPECT_EQ(pan, -1.0f);
  EXPECT_EQ(priority, 7);
  ExpectSoundMarker(sound, 2, 1, std::string(255, 'z'), 80u);
  EXPECT_EQ(sound->Release(), kAudioOk);
}

TEST_F(FixedHeaderBankCodecTest, HeaderWalksStayInsideTheirTables) {
  struct Case {
    const char* what;
    // Size to put in the sound's header. 0 leaves the size to the writer, so 1 stands for a stored
    // size of zero, which is patched in after the bank is built.
    uint16_t storedHeaderSize;
    uint16_t channels;
    uint32_t flags;
    int32_t expected;
  };
  for (const Case& c : {Case{"header size 0", 1, 1, kFixedSoundPcm16, kAudioReadFailed},
                        Case{"header size 79", 79, 1, kFixedSoundPcm16, kAudioReadFailed},
                        Case{"header past the block", 4000, 1, kFixedSoundPcm16, kAudioReadFailed},
                        Case{"extended size below 0xFFFF", 0xFFFF, 1, kFixedSoundPcm16, 80},
                        Case{"no channels", 0, 0, kFixedSoundPcm16, kAudioReadFailed},
                        Case{"17 channels", 0, 17, kFixedSoundPcm16, kAudioTooManyChannels},
                        Case{"refused kind", 0, 1, kFixedSoundRefused, kAudioUnsupported},
                        Case{"hardware kind", 0, 1, kFixedSoundHardwareOnly, kAudioUnsupported}}) {
    FixedBank bank;
    FixedSound s = Pcm16Sound("x", 1, 16, 0);
    s.storedHeaderSize = c.storedHeaderSize == 1 ? 0 : c.storedHeaderSize;
    s.channels = c.channels;
    s.flags = c.flags;
    std::vector<unsigned char> bytes = (bank.sounds = {s}, bank.Build());
    // The first sound header begins at byte 48, after the file header, and its size is the first
    // two bytes.
    if (c.storedHeaderSize == 1) bytes[48] = bytes[49] = 0;
    BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bytes);
    EXPECT_EQ(codec.Open(), c.expected) << c.what;
  }
  // A sync block that claims more points than its header holds is left out.
  FixedBank bank;
  FixedSound s = Pcm16Sound("x", 1, 16, 0);
  s.syncPoints = {{1, "a"}};
  bank.sounds = {s};
  std::vector<unsigned char> bytes = bank.Build();
  // Offset 84 inside the first header is in the point count of its sync block. It now claims 200
  // points where one is stored; the open succeeds all the same, with no sync blocks kept.
  bytes[48 + 84] = 200;
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(reinterpret_cast<FixedHeaderBankRecord*>(codec.operator->())->fields.syncBlocks, nullptr);
}

TEST_F(FixedHeaderBankCodecTest, BasicBanksTakeEverythingButTheLengthsFromTheFirstSound) {
  FixedBank bank;
  bank.flags = kFixedBankBasicHeaders;
  // In a bank with basic headers the nameless sounds keep their own data and lengths, unlike in a
  // bank with full headers, where such a sound plays the one before it. Only the name and format
  // come from the first sound.
  bank.sounds = {Pcm16Sound("family", 2, 20, 0), Pcm16Sound("", 2, 33, 70), Pcm16Sound("", 2, 17, -90)};
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_STREQ(codec.Format(2).name, "family");
  EXPECT_EQ(codec.Format(1).lengthSamples, 33u);
  EXPECT_EQ(codec.Samples(1), Ramp(33, 2, 70));
  EXPECT_EQ(codec.Samples(2), Ramp(17, 2, -90));
}

TEST_F(FixedHeaderBankCodecTest, HashedBanksShareTheirHeaderBlockUntilTheLastCloseInEitherOrder) {
  FixedBank bank;
  bank.hash[5] = 0x42;
  bank.sounds = {Pcm16Sound("a", 1, 10, 0), Pcm16Sound("b", 1, 10, 5)};
  const std::vector<unsigned char> bytes = bank.Build();
  // Each order matters because the header block must belong to neither codec: whichever closes
  // first, the other still has to find its sounds through it.
  for (bool firstClosesFirst : {true, false}) {
    auto first = std::make_unique<BankOnBytes>(FixedHeaderBankCodec::GetDescriptor(), bytes);
    auto second = std::make_unique<BankOnBytes>(FixedHeaderBankCodec::GetDescriptor(), bytes);
    ASSERT_EQ(first->Open(), kAudioOk);
    ASSERT_EQ(second->Open(), kAudioOk);
    // The first open needs one read more than the second, which finds the header block already
    // shared.
    EXPECT_EQ(first->reads, 2);
    EXPECT_EQ(second->reads, 1);
    EXPECT_EQ(SharedBankTables::Count(2), 1);
    (firstClosesFirst ? first : second).reset();
    EXPECT_EQ(SharedBankTables::Count(2), 1);
    EXPECT_EQ((firstClosesFirst ? second : first)->Samples(1), Ramp(10, 1, 5));
    (firstClosesFirst ? second : first).reset();
    EXPECT_EQ(SharedBankTables::Count(2), 0);
  }
}

TEST_F(FixedHeaderBankCodecTest, AnOpenFailingAfterMakingItsCacheEntryLeavesNothingToWaitOn) {
  FixedBank bank;
  bank.hash[0] = 1;
  for (int i = 0; i < 4; ++i) bank.sounds.push_back(Pcm16Sound("s", 1, 10, 0));
  const std::vector<unsigned char> bytes = bank.Build();
  // With four sounds, index 9 is out of range, so this list makes the open fail, and the good list
  // is for an open of the same bank that should work. An entry left behind by the failure would be
  // found by that later open under the same hash.
  const int32_t beyond[] = {0, 9};
  const int32_t good[] = {0, 2};
  ExpectFailedOpenLeavesNoRecord(FixedHeaderBankCodec::GetDescriptor(), bytes, beyond, good, 2);
}

TEST_F(FixedHeaderBankCodecTest, MpegSoundsAreDecodedByTheMpegCodecAndWideOnesOnlyStream) {
  FixedBank bank;
  FixedSound s;
  s.name = "frames";
  s.flags = kFixedSoundMpeg;
  s.channels = 2;
  s.rate = 48000;
  s.lengthSamples = 24 * 1152;
  // 24 frames of 1152 samples at 48000 Hz, holding a 660 Hz sine. Layer II is lossy, so the result
  // is checked by its length and the peak of its tone and not sample by sample.
  s.data = mpeg_test::EncodeLayer2(mpeg_test::Sine(2, 48000, 660.0, 0.5, 1152 * 24), 10);
  bank.sounds = {Pcm16Sound("first", 1, 40, 0), s};
  BankOnBytes codec(FixedHeaderBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec->descriptor.isReady(codec.State()), kAudioUnrecognisedFormat);
  // soundCreated is called for a sub-sound before its samples are read. Going on to sub-sound 0
  // shows that the codec returns from MPEG to plain PCM within the same open.
  ASSERT_EQ(codec->descriptor.soundCreated(codec.State(), 1, nullptr), kAudioOk);
  const std::vector<int16_t> pcm = codec.Samples(1);
  ASSERT_EQ(pcm.size(), 24u * 1152u * 2u);
  EXPECT_TRUE(bank_test::TonePeaksAt(pcm, 2, 48000, 660.0));
  ASSERT_EQ(codec->descriptor.soundCreated(codec.State(), 0, nullptr), kAudioOk);
  EXPECT_EQ(codec.Samples(0), Ramp(40, 1, 0));
  // Only the channel count in the header changes and the encoded data stays stereo. A plain sample
  // open refuses the whole bank for it, although the first sound is ordinary mono PCM.
  bank.sounds[1].channels = 4;
  BankOnBytes wide(FixedHeaderBankCodec::GetDescriptor(), bank.Build());
  EXPECT_EQ(wide.Open(), kAudioTooManyChannels);
}

}  // namespace
