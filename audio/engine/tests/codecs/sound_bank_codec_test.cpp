/*
 * Writes small sound banks in memory, opens them through the bank codec's descriptor and compares
 * what they decode to with the samples they were built from. ContainerBank lays out the header,
 * sub-sound words, chunks, names and data; BankOnBytes feeds those bytes to the codec and counts
 * its reads. Damaged banks are made by changing single bytes or fields of a good one. Banks with
 * an identity share their tables through SharedBankTables, whose records live as long as somebody
 * uses them, so several tests depend on which codecs are open at the same time.
 */
#include "audio/engine/codecs/banks/sound_bank_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/codecs/vorbis/vorbis_setup_cache.h"
#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/bank_codec_harness.h"
#include "audio/engine/tests/codecs/bank_failed_open_check.h"
#include "audio/engine/tests/codecs/bank_tone_check.h"
#include "audio/engine/tests/codecs/mpeg_test_encoder.h"
#include "audio/engine/tests/codecs/sound_bank_writer.h"
#include "audio/engine/tests/codecs/sound_marker_check.h"
#include "audio/engine/tests/codecs/vorbis_packet_writer.h"

namespace {

using bank_test::BankOnBytes;
using bank_test::ContainerBank;
using bank_test::ContainerEntry;

class SoundBankCodecTest : public AudioMemoryTest {};

// A ramp of frames x channels samples, channel c offset by 1000 c.
std::vector<int16_t> Ramp(uint32_t frames, int32_t channels, int32_t start) {
  return bank_test::Ramp(frames, channels, start, 3, 1000);
}

// The code goes into the sub-sound's header word, while the channel count only shapes the data, so
// the caller must pass a matching pair. The tests use code 0 for one channel, 1 for two and 2 for
// six.
ContainerEntry Pcm16Entry(uint32_t channelCode, int32_t channels, uint32_t frames, int32_t start, const char* name) {
  ContainerEntry e;
  e.channelCode = channelCode;
  e.lengthSamples = frames;
  e.data = bank_test::Pcm16Bytes(Ramp(frames, channels, start));
  e.name = name;
  return e;
}

TEST_F(SoundBankCodecTest, NarrowerSubSoundsAreWidenedToTheWidestOfTheBank) {
  struct Case {
    uint32_t narrowCode;
    int32_t narrow;
    uint32_t wideCode;
    int32_t wide;
  };
  // A mono sound in a stereo bank is copied to both channels; a stereo sound in a six-channel bank
  // keeps its two and gets four silent ones.
  for (const Case& c : {Case{0, 1, 1, 2}, Case{1, 2, 2, 6}}) {
    ContainerBank bank;
    bank.entries = {Pcm16Entry(c.narrowCode, c.narrow, 50, 7, "narrow"), Pcm16Entry(c.wideCode, c.wide, 10, 0, "wide")};
    const std::vector<unsigned char> bytes = bank.Build();
    BankOnBytes codec(SoundBankCodec::GetDescriptor(), bytes);
    // Opened as a stream, the codec has one output width for all sub-sounds, the widest. The
    // format record still reports the sub-sound's own channel count.
    ASSERT_EQ(codec.Open(kSoundStreamMode), kAudioOk);
    EXPECT_EQ(codec.State()->subsoundCount, 2);
    EXPECT_STREQ(codec.Format(0).name, "narrow");
    EXPECT_EQ(codec.Format(0).channels, c.narrow);
    const std::vector<int16_t> samples = codec.Samples(0);
    // 50 frames at the wide count: 100 values in the first case and 300 in the second.
    ASSERT_EQ(samples.size(), 50u * static_cast<size_t>(c.wide));
    const std::vector<int16_t> source = Ramp(50, c.narrow, 7);
    for (size_t f = 0; f < 50; ++f)
      for (int32_t ch = 0; ch < c.wide; ++ch) {
        // A mono frame in every channel; wider ones keep theirs and are silent beyond.
        const int16_t expected = c.narrow == 1 ? source[f] : ch < c.narrow ? source[f * c.narrow + ch] : 0;
        ASSERT_EQ(samples[f * c.wide + ch], expected) << f << " " << ch;
      }
    // Told of the sound it makes, a sample open reads the sub-sound at its own width.
    BankOnBytes sample(SoundBankCodec::GetDescriptor(), bytes);
    ASSERT_EQ(sample.Open(), kAudioOk);
    // This call, even without a sound object, is what switches the sub-sound back to its own
    // width.
    ASSERT_EQ(sample->descriptor.soundCreated(sample.State(), 0, nullptr), kAudioOk);
    EXPECT_EQ(sample.Samples(0), source);
  }
}

TEST_F(SoundBankCodecTest, AnInclusionListLoadsItsSoundsInFileOrder) {
  ContainerBank bank;
  // The four sounds have 20, 30, 40 and 50 frames and ramps that start at 0, 100, 200 and 300, so
  // a wrong pick shows in the name, the length and the samples.
  for (int i = 0; i < 4; ++i)
    bank.entries.push_back(Pcm16Entry(0, 1, 20 + 10 * static_cast<uint32_t>(i), 100 * i, ("s" + std::to_string(i)).c_str()));
  const std::vector<unsigned char> bytes = bank.Build();
  // Deliberately out of order: the sounds must come out as 1 and then 3, following the file and
  // not the list.
  const int32_t list[] = {3, 1};
  SoundCreateInfo info;
  info.subsoundList = list;
  info.subsoundListCount = 2;
  info.subsoundCount = 2;
  BankOnBytes codec(SoundBankCodec::GetDescriptor(), bytes);
  ASSERT_EQ(codec.Open(0, &info), kAudioOk);
  EXPECT_EQ(codec.State()->subsoundCount, 2);
  EXPECT_STREQ(codec.Format(0).name, "s1");
  EXPECT_EQ(codec.Format(0).lengthSamples, 30u);
  EXPECT_STREQ(codec.Format(1).name, "s3");
  // Index 1 now means the second sound that was loaded, s3, and no longer the bank's own s1.
  EXPECT_EQ(codec.Samples(1), Ramp(50, 1, 300));
  // The list was taken.
  EXPECT_EQ(info.subsoundList, nullptr);

  // Four sounds have the indexes 0 to 3, so 4 is the first one out of range.
  const int32_t beyond[] = {4, 1};
  SoundCreateInfo bad;
  bad.subsoundList = beyond;
  bad.subsoundListCount = 2;
  bad.subsoundCount = 2;
  BankOnBytes refused(SoundBankCodec::GetDescriptor(), bytes);
  EXPECT_EQ(refused.Open(0, &bad), kAudioInvalidArgument);
}

TEST_F(SoundBankCodecTest, BadHeadersWordsAndChunksAreRefused) {
  struct Case {
    const char* what;
    uint32_t rateCode;
    std::vector<bank_test::ContainerChunk> chunks;
    uint32_t format;
    int32_t expected;
  };
  // Each case spoils one thing in an otherwise good bank. In the last, the setup chunk is 16 bytes
  // long and its final word announces 200 bytes of setup that the chunk does not hold.
  const std::vector<Case> cases = {
      {"rate code 11", 11, {}, 2, kAudioInternal},
      {"chunk type 6", 8, {{6, {1, 2, 3}}}, 2, kAudioUnsupported},
      {"chunk type 12", 8, {{12, {}}}, 2, kAudioUnsupported},
      {"length chunk of 3 bytes", 8, {{0, {1, 2, 3}}}, 2, kAudioInternal},
      {"17 channels", 8, {{1, {17}}}, 2, kAudioTooManyChannels},
      {"bank format 12", 8, {}, 12, kAudioUnsupported},
      {"Vorbis setup longer than its chunk", 8, {{11, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0}}}, 15,
       kAudioInternal},
  };
  for (const Case& c : cases) {
    ContainerBank bank;
    bank.format = c.format;
    bank.entries = {Pcm16Entry(0, 1, 8, 0, "x")};
    bank.entries[0].rateCode = c.rateCode;
    // Each chunk is a type followed by its bytes; the bank writer puts them behind the sub-sound
    // word.
    bank.entries[0].chunks = c.chunks;
    BankOnBytes codec(SoundBankCodec::GetDescriptor(), bank.Build());
    EXPECT_EQ(codec.Open(), c.expected) << c.what;
  }
  // A chunk that claims more bytes than the header table holds.
  ContainerBank bank;
  bank.entries = {Pcm16Entry(0, 1, 8, 0, "x")};
  bank.entries[0].chunks = {{0, {8, 0, 0, 0}}};
  std::vector<unsigned char> bytes = bank.Build();
  // The file header takes 60 bytes and the sub-sound word 8, so the chunk word starts at byte 68
  // and its second byte is 69.
  bytes[60 + 8 + 1] = 0x7F;  // the chunk word's size bits
  BankOnBytes overlong(SoundBankCodec::GetDescriptor(), bytes);
  EXPECT_EQ(overlong.Open(), kAudioReadFailed);
  // A name offset beyond the name table.
  ContainerBank named;
  named.entries = {Pcm16Entry(0, 1, 8, 0, "x")};
  std::vector<unsigned char> names = named.Build();
  // With no chunks, the name table follows the sub-sound word directly. The changed low byte makes
  // the offset at least 240, while the table holds a single one-letter name.
  names[60 + 8] = 0xF0;  // the first name-table word, right after the 8-byte sub-sound word
  BankOnBytes misnamed(SoundBankCodec::GetDescriptor(), names);
  EXPECT_EQ(misnamed.Open(), kAudioReadFailed);
  // Another file altogether, and a bank of no sounds.
  BankOnBytes other(SoundBankCodec::GetDescriptor(), std::vector<unsigned char>(100, 'R'));
  // Bytes that are no bank at all are unsupported, which differs from the read failure given to a
  // well-formed bank without sounds.
  EXPECT_EQ(other.Open(), kAudioUnsupported);
  ContainerBank empty;
  BankOnBytes none(SoundBankCodec::GetDescriptor(), empty.Build());
  EXPECT_EQ(none.Open(), kAudioReadFailed);
}

// The header's length is not taken from the version alone: it is what remains of the file once the
// tables and the data are taken off. At 64 bytes the old layout applies, and the container value
// is read from it.
TEST_F(SoundBankCodecTest, AVersionZeroFileUsesTheOldLayoutWhenItsHeaderComesToSixtyFourBytes) {
  ContainerBank bank;
  bank.version = 0;
  bank.containerValue = 0x0123456789ABCDEFull;
  bank.entries = {Pcm16Entry(0, 1, 40, 5, "old")};
  BankOnBytes codec(SoundBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec->descriptor.getContainerValue(codec.State()), 0x0123456789ABCDEFull);
  EXPECT_STREQ(codec.Format(0).name, "old");
  EXPECT_EQ(codec.Samples(0), Ramp(40, 1, 5));
  // Other sizes leave the header where the sizes put it: the data starts at length - data size.
  ContainerBank padded = bank;
  std::vector<unsigned char> bytes = padded.Build();
  // The sizes stored in the header stay as they were, so the 8 extra bytes count as header.
  bytes.insert(bytes.begin() + 64, 8, 0xEE);  // 8 more header bytes before the tables
  BankOnBytes longer(SoundBankCodec::GetDescriptor(), bytes);
  ASSERT_EQ(longer.Open(), kAudioOk);
  // 40 mono samples of 2 bytes are the last 80 bytes of the file.
  EXPECT_EQ(longer->dataOffset, bytes.size() - 80);
  EXPECT_EQ(longer.Samples(0), Ramp(40, 1, 5));
}

// IMA ADPCM blocks with random codes and in-range headers.
std::vector<unsigned char> ImaBlocks(uint32_t blocks, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> out;
  for (uint32_t b = 0; b < blocks; ++b) {
    // The starting sample stays between 0 and 1999, inside the 16-bit range.
    bank_test::Put16(out, static_cast<uint16_t>(random() % 2000));
    // The step index must be below 89, the length of the IMA step table; this gives 0 to 59.
    out.push_back(static_cast<unsigned char>(random() % 60));
    out.push_back(0);
    // 32 bytes of two 4-bit codes make 64 samples. With the 4 header bytes before them a block is
    // 36 bytes.
    for (int i = 0; i < 32; ++i) out.push_back(static_cast<unsigned char>(random()));
  }
  return out;
}

TEST_F(SoundBankCodecTest, AnImaSubSoundSeeksToItsBlockAndDropsTheSamplesBefore) {
  ContainerBank bank;
  bank.format = kSampleFormatImaAdpcm;
  ContainerEntry e;
  // Five blocks of 64 samples.
  e.lengthSamples = 320;
  e.data = ImaBlocks(5, 3);
  bank.entries = {e};
  // The reference: the five blocks through the plain block decoder.
  std::vector<int16_t> reference(320);
  ASSERT_EQ(AudioDecodeImaAdpcmMono(e.data.data(), reference.data(), 5, 36, 64, 1), kAudioOk);
  const std::vector<unsigned char> bytes = bank.Build();
  BankOnBytes codec(SoundBankCodec::GetDescriptor(), bytes);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Format(0).format, kSampleFormatPcm16);
  // Taken after the open, so that only the reads of the seek are counted.
  const int before = codec.reads;
  ASSERT_EQ(codec->Seek(0, 100, kAudioUnitSamples), kAudioOk);
  // One block read: the one holding sample 64, of which 36 samples were dropped.
  EXPECT_EQ(codec.reads - before, 1);
  const std::vector<int16_t> rest = codec.Samples(-1, 100);
  // 320 samples less the 100 before the seek target.
  ASSERT_EQ(rest.size(), 220u);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), reference.begin() + 100));
  // A fresh pass from the start must give all 320 samples, so nothing of the earlier seek and its
  // dropped samples may linger.
  EXPECT_EQ(codec.Samples(0), reference);
}

TEST_F(SoundBankCodecTest, OpensOfABankWithAnIdentityReadItsTablesOnce) {
  ContainerBank bank;
  bank.identity[3] = 9;
  bank.entries = {Pcm16Entry(0, 1, 10, 0, "a"), Pcm16Entry(1, 2, 10, 0, "b")};
  const std::vector<unsigned char> bytes = bank.Build();
  BankOnBytes first(SoundBankCodec::GetDescriptor(), bytes);
  // Both codecs stay open to the end of the test. The shared record goes away with its last user,
  // so a first codec that had closed early would make the second read the tables again.
  BankOnBytes second(SoundBankCodec::GetDescriptor(), bytes);
  ASSERT_EQ(first.Open(), kAudioOk);
  ASSERT_EQ(second.Open(), kAudioOk);
  // The header only, against the header and the tables.
  EXPECT_EQ(second.reads, 1);
  EXPECT_EQ(first.reads, 2);
  EXPECT_STREQ(second.Format(1).name, "b");
  EXPECT_EQ(SharedBankTables::Count(1), 1);
  // Without an identity every open reads its own.
  bank.identity[3] = 0;
  const std::vector<unsigned char> plain = bank.Build();
  BankOnBytes third(SoundBankCodec::GetDescriptor(), plain);
  BankOnBytes fourth(SoundBankCodec::GetDescriptor(), plain);
  ASSERT_EQ(third.Open(), kAudioOk);
  ASSERT_EQ(fourth.Open(), kAudioOk);
  EXPECT_EQ(fourth.reads, 2);
  // Still the one record of the first pair; the two opens without an identity have listed nothing.
  EXPECT_EQ(SharedBankTables::Count(1), 1);
}

TEST_F(SoundBankCodecTest, AFailedOpenNeverLeavesItsSharedRecordForLaterOpenersToWaitOn) {
  ContainerBank bank;
  bank.identity[0] = 1;
  for (int i = 0; i < 4; ++i) bank.entries.push_back(Pcm16Entry(0, 1, 10, 0, "s"));
  const std::vector<unsigned char> bytes = bank.Build();
  // The list names sound 4 of a bank whose last is 3, so the open fails; the second list is good
  // and must open afterwards.
  const int32_t beyond[] = {1, 4};
  const int32_t good[] = {1, 3};
  ExpectFailedOpenLeavesNoRecord(SoundBankCodec::GetDescriptor(), bytes, beyond, good, 1);
}

// Join returns the listed record for a key or makes one, and tells the opener that made it to load
// the tables. That opener ends in Publish on success or in Leave without it on failure, and both
// have to wake the waiters. Each successful Join needs its own Leave.
TEST_F(SoundBankCodecTest, AWaiterOfACreatorThatFailsStopsWaitingAndTheLastUserFreesTheRecord) {
  const unsigned char key[8] = {1, 2, 3};
  SharedBankRecord* creator = nullptr;
  bool created = false;
  ASSERT_EQ(SharedBankTables::Join(7, key, sizeof key, &creator, &created), kAudioOk);
  ASSERT_TRUE(created);
  SharedBankRecord* waiter = nullptr;
  // The same key gives the same record, but this caller is not the one to load it.
  ASSERT_EQ(SharedBankTables::Join(7, key, sizeof key, &waiter, &created), kAudioOk);
  EXPECT_FALSE(created);
  EXPECT_EQ(waiter, creator);
  // The wait runs on another thread because it blocks until the creator publishes or leaves. The
  // test holds whether the wait starts before or after the Leave below.
  auto waited = std::async(std::launch::async, [&] { return SharedBankTables::WaitUntilLoaded(waiter); });
  SharedBankTables::Leave(creator);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // False tells the waiter that no tables came.
  EXPECT_FALSE(waited.get());
  // Unlisted at once; a new opener makes a record of its own.
  EXPECT_EQ(SharedBankTables::Count(7), 0);
  // The record is no longer listed, but the waiter still holds it, and this last Leave frees it.
  SharedBankTables::Leave(waiter);
  // Published records outlive their creator while others use them.
  SharedBankRecord* a = nullptr;
  SharedBankRecord* b = nullptr;
  ASSERT_EQ(SharedBankTables::Join(7, key, sizeof key, &a, &created), kAudioOk);
  SharedBankTables::Publish(a);
  ASSERT_EQ(SharedBankTables::Join(7, key, sizeof key, &b, &created), kAudioOk);
  EXPECT_TRUE(SharedBankTables::WaitUntilLoaded(b));
  SharedBankTables::Leave(a);
  // The creator has left, but b keeps the published record listed for later openers.
  EXPECT_EQ(SharedBankTables::Count(7), 1);
  SharedBankTables::Leave(b);
  EXPECT_EQ(SharedBankTables::Count(7), 0);
}

// Each pass makes one later allocation of the open fail, n = 0 the first, n = 1 the second, until
// an open gets through. After every failure the memory must be back at its earlier level and no
// shared record may remain.
TEST_F(SoundBankCodecTest, TheTableCanBeRefusedByTheAllocatorBeforeAnythingIsListed) {
  ContainerBank bank;
  // The identity sends the open through the shared tables, where a record could be left behind.
  bank.identity[0] = 2;
  bank.entries = {Pcm16Entry(0, 1, 10, 0, "a")};
  const std::vector<unsigned char> bytes = bank.Build();
  TestHeap::Get().Install();
  int32_t result = kAudioOutOfMemory;
  for (int n = 0; result != kAudioOk; ++n) {
    // Ends the loop with a failure if an open still does not succeed after ten passes.
    ASSERT_LT(n, 10);
    BankOnBytes codec(SoundBankCodec::GetDescriptor(), bytes);
    // Measured once the harness exists, so that only what the open allocates is compared.
    const uint32_t before = GetAudioMemory().CurrentBytes();
    // The heap numbers allocations from its installation, so those already made are added to n.
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + n;
    result = codec.Open();
    // Switched off at once, before any other allocation can hit the failure.
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) break;
    EXPECT_EQ(result, kAudioOutOfMemory) << n;
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), before) << n;
    EXPECT_EQ(SharedBankTables::Count(1), 0) << n;
  }
}

TEST_F(SoundBankCodecTest, SyncPointChunksBecomeMarkersOfTheSound) {
  ContainerBank bank;
  bank.entries = {Pcm16Entry(0, 1, 100, 0, "marked")};
  bank_test::ContainerChunk named{kBankChunkNamedSyncPoints, {}};
  // Each sync point is a 4-byte sample offset and a 256-byte name, so the two make a chunk of 520
  // bytes.
  for (uint32_t offset : {10u, 60u}) {
    bank_test::Put32(named.data, offset);
    std::vector<unsigned char> name(256, 'n');  // no terminator: the copy ends it
    named.data.insert(named.data.end(), name.begin(), name.end());
  }
  // The loop chunk holds two little-endian words, the start at 5 and the end at 50.
  bank.entries[0].chunks = {named, {kBankChunkLoop, {5, 0, 0, 0, 50, 0, 0, 0}}};
  BankOnBytes codec(SoundBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Format(0).loopStart, 5u);
  EXPECT_EQ(codec.Format(0).loopEnd, 50u);
  SoundResource* sound = nullptr;
  ASSERT_EQ(SoundResource::Create(nullptr, &sound), kAudioOk);
  // The sound is created bare, so its length is set by hand; both marker offsets, 10 and 60, lie
  // within it.
  sound->length = 100;
  ASSERT_EQ(codec->descriptor.soundCreated(codec.State(), 0, sound), kAudioOk);
  // The second of two markers. Its 256-byte name is cut to 255 characters to leave room for the
  // terminator.
  ExpectSoundMarker(sound, 2, 1, std::string(255, 'n'), 60u);
  EXPECT_EQ(sound->Release(), kAudioOk);
}

TEST_F(SoundBankCodecTest, AVorbisEntryDecodesItsSineAndReleasesItsSetupAtClose) {
  vorbis_test::Encoder encoder;
  encoder.options.channels = 2;
  for (int i = 0; i < 24; ++i) encoder.flags.push_back(1);
  // The encoder works out how many frames its packets decode to, and the source is made exactly
  // that long.
  const int32_t frames = static_cast<int32_t>(encoder.DecodedFrames());
  std::vector<float> source(static_cast<size_t>(frames) * 2);
  for (int32_t i = 0; i < frames; ++i)
    source[2 * i] = source[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
  encoder.Encode(source, frames);
  ContainerBank bank;
  bank.format = kSoundBankFormatVorbis;
  ContainerEntry e;
  e.channelCode = 1;
  e.lengthSamples = static_cast<uint32_t>(frames);
  e.data = bank_test::FramePackets(encoder.packets);
  e.chunks = {bank_test::VorbisSetupChunk(4096, 0x5151, {}, vorbis_test::BuildSetup(encoder.options))};
  e.name = "tone";
  bank.entries = {e};
  // The cache outlives this test, so its count is compared with the starting value and not with
  // zero.
  const int32_t cached = VorbisSetupCache::EntryCount();
  {
    BankOnBytes codec(SoundBankCodec::GetDescriptor(), bank.Build());
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(VorbisSetupCache::EntryCount(), cached + 1);
    EXPECT_EQ(codec.Format(0).format, kSampleFormatPcm16);
    const std::vector<int16_t> pcm = codec.Samples(0);
    ASSERT_EQ(pcm.size(), source.size());
    double signal = 0, noise = 0;
    // Leaves out 2048 values, or 1024 stereo frames, at each end, so that only the steady middle
    // of the tone is measured.
    for (size_t i = 2048; i + 2048 < pcm.size(); ++i) {
      // The source is in floats up to 1.0 and the output in 16-bit steps, so it is scaled before
      // comparing.
      const double want = source[i] * 32767.0;
      signal += want * want;
      noise += (pcm[i] - want) * (pcm[i] - want);
    }
    // More than 30 dB means that the error carries less than a thousandth of the signal's power.
    EXPECT_GT(10.0 * std::log10(signal / noise), 30.0);
    // A seek lands where decoding from the start and dropping would.
    const std::vector<int16_t> rest = codec.Samples(0, 5000);
    // 5000 frames of two channels are 10000 values.
    ASSERT_EQ(rest.size(), pcm.size() - 10000);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), pcm.begin() + 10000));
  }
  // The codec closed at the end of the block above and must have released its setup by then.
  EXPECT_EQ(VorbisSetupCache::EntryCount(), cached);
}

// A stored length far past what the entry's packets can decode to is cut to what its bytes can
// hold, so that no sample is sized from the header alone.
TEST_F(SoundBankCodecTest, ACodedEntryClaimingMoreFramesThanItsBytesCanHoldIsCut) {
  vorbis_test::Encoder encoder;
  encoder.options.channels = 1;
  for (int i = 0; i < 4; ++i) encoder.flags.push_back(1);
  const int32_t frames = static_cast<int32_t>(encoder.DecodedFrames());
  encoder.Encode(std::vector<float>(static_cast<size_t>(frames), 0.0f), frames);
  ContainerBank bank;
  bank.format = kSoundBankFormatVorbis;
  ContainerEntry e;
  // More than a thousand million frames, while the data is just four packets.
  e.lengthSamples = 0x3FFFFFF0u;
  e.data = bank_test::FramePackets(encoder.packets);
  e.chunks = {bank_test::VorbisSetupChunk(4096, 0x5151, {}, vorbis_test::BuildSetup(encoder.options))};
  bank.entries = {e};
  BankOnBytes codec(SoundBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  const WaveFormatRecord format = codec.Format(0);
  // The cut must not go down to nothing either.
  EXPECT_GT(format.lengthSamples, 0u);
  // At most 4096 frames for each stored byte. The product is taken in 64 bits because it could
  // pass the 32-bit range.
  EXPECT_LE(static_cast<uint64_t>(format.lengthSamples), uint64_t{format.lengthBytes} * 4096u);
  EXPECT_LT(format.lengthSamples, 0x3FFFFFF0u);
}

TEST_F(SoundBankCodecTest, AnMpegEntryIsDecodedByTheMpegCodecOverTheBanksFile) {
  ContainerBank bank;
  bank.format = kSoundBankFormatMpeg;
  ContainerEntry quiet = Pcm16Entry(0, 1, 4, 0, "before");
  quiet.data.assign(100, 0x55);  // not frames: the entry's data must be where its word says
  ContainerEntry e;
  // The rate and channel codes have to agree with the 48000 Hz stereo stream encoded below.
  e.rateCode = 9;
  e.channelCode = 1;
  // 24 frames of 1152 samples each.
  e.lengthSamples = 24 * 1152;
  e.data = mpeg_test::EncodeLayer2(mpeg_test::Sine(2, 48000, 1000.0, 0.5, 1152 * 24), 10);
  e.name = "frames";
  bank.entries = {quiet, e};
  BankOnBytes codec(SoundBankCodec::GetDescriptor(), bank.Build());
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec->descriptor.isReady(codec.State()), kAudioUnrecognisedFormat);
  const std::vector<int16_t> pcm = codec.Samples(1);
  ASSERT_EQ(pcm.size(), 24u * 1152u * 2u);
  EXPECT_TRUE(bank_test::TonePeaksAt(pcm, 2, 48000, 1000.0));
  // Sample 10000 is no frame start: eight frames end at 9216, so 784 samples of the ninth must be
  // dropped for the size below to come out exactly.
  const std::vector<int16_t> rest = codec.Samples(1, 10000);
  EXPECT_EQ(rest.size(), pcm.size() - 20000);
  EXPECT_TRUE(bank_test::TonePeaksAt(rest, 2, 48000, 1000.0));
}

}  // namespace
