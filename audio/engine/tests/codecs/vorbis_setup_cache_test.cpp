/*
 * Exercises the keyed cache of unpacked Vorbis setups: counted acquire and release, lookup,
 * refusal of bad headers, failed allocations and the arena size check. Two tests go on to decode
 * packets with the setup that Find returns, one measuring the noise against its own source, the
 * other comparing samples with libvorbis. The setup is only borrowed from the cache, so decoding
 * is done before the last Release of its key. The cache is reached through static calls and
 * outlives a single test, so the fixture checks after each one that no entry remains.
 */
#include "audio/engine/codecs/vorbis/vorbis_setup_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/engine/codecs/vorbis/builtin_vorbis_setups.h"
#include "audio/engine/codecs/vorbis/compact_vorbis_decoder.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/vorbis_packet_writer.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"

namespace {

// A decoder over a cached setup, with plain buffers for up to two channels.
struct CachedDecoder {
  // The decoder holds pointers into this object, so it has to stay where it was built; a copy
  // would still point at the first one's buffers. Channel c takes buffer 2c for PCM and 2c + 1 for
  // overlap, so the second channel uses 2 and 3. The setup is borrowed and must stay cached while
  // decoding goes on.
  CachedDecoder(VorbisSetupRecord* setup, int32_t channels) {
    info.channels = channels;
    info.rate = 44100;
    info.setup = setup;
    for (int32_t c = 0; c < channels && c < 2; ++c) {
      pcm[c] = buffers[2 * c].data();
      overlap[c] = buffers[2 * c + 1].data();
    }
    decoder.info = &info;
    decoder.pcm = pcm;
    decoder.overlap = overlap;
  }
  VorbisStreamInfo info;
  std::vector<float> buffers[4] = {std::vector<float>(kVorbisPcmFloats), std::vector<float>(kVorbisOverlapFloats),
                                   std::vector<float>(kVorbisPcmFloats), std::vector<float>(kVorbisOverlapFloats)};
  float* pcm[2] = {};
  float* overlap[2] = {};
  CompactVorbisDecoder decoder;
};

class VorbisSetupCacheTest : public AudioMemoryTest {
 protected:
  // An Acquire without its matching Release shows up here, in the test that forgot it, and not as
  // a wrong count in a later one.
  void TearDown() override {
    EXPECT_EQ(VorbisSetupCache::EntryCount(), 0);
    AudioMemoryTest::TearDown();
  }
};

TEST_F(VorbisSetupCacheTest, KeysAreCountedAndStayUsableUntilTheLastRelease) {
  // Two acquires of one key give one entry counted twice: the first Release leaves it findable,
  // the second removes it.
  ASSERT_EQ(VorbisSetupCache::Acquire(2, 44100, kBuiltinVorbisSetupFlat, nullptr, 0), kAudioOk);
  ASSERT_EQ(VorbisSetupCache::Acquire(2, 44100, kBuiltinVorbisSetupFlat, nullptr, 0), kAudioOk);
  EXPECT_EQ(VorbisSetupCache::EntryCount(), 1);
  EXPECT_EQ(VorbisSetupCache::Release(kBuiltinVorbisSetupFlat), kAudioOk);
  VorbisSetupRecord* setup = nullptr;
  size_t size = 0;
  ASSERT_EQ(VorbisSetupCache::Find(kBuiltinVorbisSetupFlat, &setup, &size), kAudioOk);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(setup) % 16, 0u);
  EXPECT_EQ(setup->modeCount, 2);
  EXPECT_EQ(VorbisSetupCache::CheckArenaFit(setup), kAudioOk);

  // The still-cached setup decodes a stream the built-in layout fits.
  vorbis_test::Encoder e;
  e.options.channels = 2;
  e.flags = {1, 1, 0, 1, 1, 1};
  int32_t frames = static_cast<int32_t>(e.DecodedFrames());
  std::vector<float> source(static_cast<size_t>(frames) * 2);
  // Left and right get the same sine, interleaved, at a peak of 0.4, which stays clear of clipping
  // at 16 bits.
  for (int32_t i = 0; i < frames; ++i) source[2 * i] = source[2 * i + 1] = 0.4f * std::sin(i * 0.1f);
  e.Encode(source, frames);
  CachedDecoder cached(setup, 2);
  CompactVorbisDecoder& d = cached.decoder;
  ASSERT_EQ(CompactVorbisDecoder::Reset(&d), 0);
  double noise = 0, signal = 0;
  // Counts interleaved samples over all packets, while i restarts with each one; this lines the
  // output up with the source and gives the total checked after the loop.
  int32_t at = 0;
  std::vector<int16_t> out(2048);
  for (const auto& packet : e.packets) {
    VorbisBitReader r;
    VorbisBitReader::Init(&r, packet.data(), static_cast<int64_t>(packet.size()));
    ASSERT_EQ(CompactVorbisDecoder::DecodePacket(&d, &r, 1), 0);
    int32_t n = CompactVorbisDecoder::ReadPcm16(&d, out.data(), 1024);
    for (int32_t i = 0; i < n * 2; ++i, ++at) {
      // The source is scaled to 16-bit units before the comparison, so 0.4 becomes about 13107.
      double s = source[at] * 32768.0;
      signal += s * s;
      noise += (s - out[i]) * (s - out[i]);
    }
    // What was read must be consumed before the next packet is decoded; n is in frames, not in
    // samples.
    ASSERT_EQ(CompactVorbisDecoder::Consume(&d, n), 0);
  }
  EXPECT_EQ(at, frames * 2);
  // 30 dB means that the noise power is below a thousandth of the signal power.
  EXPECT_GT(10 * std::log10(signal / noise), 30.0);

  EXPECT_EQ(VorbisSetupCache::Release(kBuiltinVorbisSetupFlat), kAudioOk);
  // With the count at zero the key is unknown again, so a lookup and a surplus Release both report
  // an error. The setup pointer found earlier must not be used from here on.
  EXPECT_EQ(VorbisSetupCache::Find(kBuiltinVorbisSetupFlat, &setup, &size), kAudioInternal);
  EXPECT_EQ(VorbisSetupCache::Release(kBuiltinVorbisSetupFlat), kAudioInternal);
}

TEST_F(VorbisSetupCacheTest, HeadersThatCannotBeUsedAreRefusedAndLeaveNothingCached) {
  std::vector<unsigned char> good = vorbis_test::BuildSetup(vorbis_test::SetupOptions{});
  std::vector<unsigned char> wrongSignature = good;
  // A Vorbis setup header opens with a type byte and the letters "vorbis", so byte 3 falls inside
  // that signature while the rest stays valid.
  wrongSignature[3] = 'X';
  vorbis_test::SetupOptions floor0;
  // The Vorbis format does define floor type 0, so this header is well signed and gets past the
  // signature check, to be refused over its contents.
  floor0.floorType = 0;
  std::vector<unsigned char> undecodable = vorbis_test::BuildSetup(floor0);
  struct Case {
    const char* name;
    uint32_t key;
    const std::vector<unsigned char>* header;
    int32_t result;
  };
  const Case cases[] = {
      {"key neither given nor built in", 0x1234, nullptr, kAudioInternal},
      {"signature", 0x1235, &wrongSignature, kAudioUnsupported},
      {"floor type 0", 0x1236, &undecodable, kAudioReadFailed},
  };
  for (const Case& c : cases) {
    const unsigned char* bytes = c.header ? c.header->data() : nullptr;
    uint32_t length = c.header ? static_cast<uint32_t>(c.header->size()) : 0;
    EXPECT_EQ(VorbisSetupCache::Acquire(2, 44100, c.key, bytes, length), c.result) << c.name;
    // Counted after every refusal, so an entry left half made is blamed on the case that made it.
    EXPECT_EQ(VorbisSetupCache::EntryCount(), 0) << c.name;
  }
  // A caller header under its own key works the same way as a built-in one.
  ASSERT_EQ(VorbisSetupCache::Acquire(2, 44100, 0x99, good.data(), static_cast<uint32_t>(good.size())), kAudioOk);
  EXPECT_EQ(VorbisSetupCache::Release(0x99), kAudioOk);
}

// The stock encoder's setups are built in: each is the header the encoder writes into its own
// streams, and its packets decode under the key alone as the reference decoder decodes them.
TEST_F(VorbisSetupCacheTest, TheEncodersSetupsAreBuiltInAndDecodeItsPackets) {
  const struct {
    int32_t channels;
    uint32_t key;
  } cases[] = {{1, kBuiltinVorbisSetupEncoderMono}, {2, kBuiltinVorbisSetupEncoderStereo}};
  uint32_t count = 0;
  const BuiltinVorbisSetup* table = BuiltinVorbisSetups(&count);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::vector<std::vector<unsigned char>> packets =
        OggPackets(EncodeSine(c.channels, 44100, 22050, 1000.0f, 0.5f, {}, true));
    // The first three packets are headers. The first audio packet only primes the overlap and
    // gives no samples, so at least two are needed.
    ASSERT_GT(packets.size(), 4u);
    const BuiltinVorbisSetup* entry = std::find_if(table, table + count, [&](const BuiltinVorbisSetup& e) {
      return e.key == c.key;
    });
    ASSERT_NE(entry, table + count);
    // Packet 2 is the setup header; it has to equal the built-in block byte for byte over
    // headerLength.
    EXPECT_EQ(std::vector<unsigned char>(entry->block, entry->block + entry->headerLength), packets[2]);
    ASSERT_EQ(VorbisSetupCache::Acquire(c.channels, 44100, c.key, nullptr, 0), kAudioOk);
    VorbisSetupRecord* setup = nullptr;
    size_t size = 0;
    ASSERT_EQ(VorbisSetupCache::Find(c.key, &setup, &size), kAudioOk);
    CachedDecoder cached(setup, c.channels);
    ASSERT_EQ(CompactVorbisDecoder::Reset(&cached.decoder), 0);
    std::vector<int16_t> ours;
    std::vector<int16_t> block(2 * kVorbisPcmFloats);
    for (size_t i = 3; i < packets.size(); ++i) {
      VorbisBitReader r;
      VorbisBitReader::Init(&r, packets[i].data(), static_cast<int64_t>(packets[i].size()));
      ASSERT_EQ(CompactVorbisDecoder::DecodePacket(&cached.decoder, &r, 1), 0) << i;
      const int32_t n = CompactVorbisDecoder::ReadPcm16(&cached.decoder, block.data(), kVorbisPcmFloats);
      // ReadPcm16 counts frames, so a stereo block adds 2n values.
      ours.insert(ours.end(), block.begin(), block.begin() + n * c.channels);
      ASSERT_EQ(CompactVorbisDecoder::Consume(&cached.decoder, n), 0);
    }
    const std::vector<int16_t> reference = ReferenceDecode(packets, c.channels);
    // Only the 22050 encoded frames are compared. Neither decode trims the end, so both may run on
    // past them by different amounts.
    const size_t samples = 22050u * static_cast<size_t>(c.channels);
    ASSERT_GE(ours.size(), samples);
    ASSERT_GE(reference.size(), samples);
    int32_t worst = 0;
    for (size_t i = 0; i < samples; ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
    // Two steps of 16 bits are allowed, since the two decoders need not do their float arithmetic
    // and rounding alike.
    EXPECT_LE(worst, 2);
    EXPECT_EQ(VorbisSetupCache::Release(c.key), kAudioOk);
  }
}

TEST_F(VorbisSetupCacheTest, AFailedAllocationRefusesTheAcquire) {
  // The same Acquire is tried with failAllocation at 0 and then at 1; either way it must report
  // out of memory and leave no entry behind.
  for (int failing : {0, 1}) {
    TestHeap::Get().Install();
    TestHeap::Get().failAllocation = failing;
    EXPECT_EQ(VorbisSetupCache::Acquire(1, 44100, kBuiltinVorbisSetupFlat, nullptr, 0), kAudioOutOfMemory) << failing;
    EXPECT_EQ(VorbisSetupCache::EntryCount(), 0);
    GetAudioMemory().Reset();
  }
}

// With 1000 bytes used, a size of 1016 leaves 16 and passes, 1017 leaves 17 and fails, and 999
// fails because more was used than the arena holds.
TEST_F(VorbisSetupCacheTest, AnArenaWithMoreThanSixteenBytesLeftOverMeansAWrongEstimate) {
  VorbisSetupRecord setup;
  setup.arenaUsed = 1000;
  setup.arenaSize = 1016;
  EXPECT_EQ(VorbisSetupCache::CheckArenaFit(&setup), kAudioOk);
  setup.arenaSize = 1017;
  EXPECT_EQ(VorbisSetupCache::CheckArenaFit(&setup), kAudioInternal);
  setup.arenaSize = 999;
  EXPECT_EQ(VorbisSetupCache::CheckArenaFit(&setup), kAudioInternal);
}

}  // namespace
