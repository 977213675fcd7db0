#include "audio/engine/codecs/mpeg/mpeg_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/codecs/mpeg/mpeg_huffman_tables.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/mpeg_test_encoder.h"
#include "audio/engine/tests/codecs/mpeg_test_support.h"

namespace {

using mpeg_test::DecoderRecord;
using mpeg_test::HeaderBytes;
using mpeg_test::HeaderFields;

class MpegDecoderTest : public AudioMemoryTest {};

HeaderFields Layer2Stereo(int bitRateIndex) {
  HeaderFields h;
  h.layer = 2;
  h.bitRateIndex = bitRateIndex;
  return h;
}

TEST_F(MpegDecoderTest, HeaderFieldsAreRefusedBeforeUse) {
  struct Case {
    const char* what;
    HeaderFields header;
    uint32_t flags;
    int32_t result;
  };
  auto with = [](HeaderFields h, void (*change)(HeaderFields&)) {
    change(h);
    return h;
  };
  const HeaderFields base = Layer2Stereo(10);
  const Case cases[] = {
      {"free format", with(base, [](HeaderFields& h) { h.bitRateIndex = 0; }), 0, kAudioUnsupported},
      {"bit-rate index 15", with(base, [](HeaderFields& h) { h.bitRateIndex = 15; }), 0, kAudioUnsupported},
      {"sample-rate field 3", with(base, [](HeaderFields& h) { h.rateField = 3; }), 0, kAudioUnsupported},
      {"layer I", with(base, [](HeaderFields& h) { h.layer = 1; }), 0, kAudioUnsupported},
      {"reserved layer", with(base, [](HeaderFields& h) { h.layer = 0; }), 0, kAudioUnsupported},
      {"version bits 01", with(base, [](HeaderFields& h) { h.version = 1; }), 0, kAudioUnsupported},
      {"layer II stereo 32", Layer2Stereo(1), 0, kAudioUnsupported},
      {"layer II stereo 48", Layer2Stereo(2), 0, kAudioUnsupported},
      {"layer II stereo 56", Layer2Stereo(3), 0, kAudioUnsupported},
      {"layer II stereo 80", Layer2Stereo(5), 0, kAudioUnsupported},
      {"layer II stereo 64", Layer2Stereo(4), 0, kAudioOk},
      {"layer II stereo 32 in a container", Layer2Stereo(1), kMpegFlagContainerFraming, kAudioOk},
      {"layer II stereo 80 in a container", Layer2Stereo(5), kMpegFlagContainerFraming, kAudioOk},
      {"layer II mono 224", with(Layer2Stereo(11), [](HeaderFields& h) { h.mode = 3; }), 0, kAudioUnsupported},
      {"layer II mono 192", with(Layer2Stereo(10), [](HeaderFields& h) { h.mode = 3; }), 0, kAudioOk},
      {"layer II stereo with a mode extension",
       with(base, [](HeaderFields& h) { h.modeExtension = 1; }), kMpegFlagContainerFraming, kAudioUnsupported},
      {"layer II joint stereo with a mode extension", with(base, [](HeaderFields& h) {
         h.mode = 1;
         h.modeExtension = 3;
       }), 0, kAudioOk},
  };
  for (const Case& c : cases) {
    DecoderRecord decoder(2, c.flags);
    ASSERT_TRUE(decoder.ok);
    const std::vector<unsigned char> bytes = HeaderBytes(c.header);
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t size = 0;
    EXPECT_EQ(MpegDecoder::DecodeHeader(&decoder.record, bytes.data(), &rate, &channels, &size), c.result) << c.what;
    EXPECT_EQ(decoder.State().pendingFrameSize != 0, c.result == kAudioOk) << c.what;
  }
}

TEST_F(MpegDecoderTest, FrameSizesFollowTheRateAndContainerRounding) {
  struct Case {
    const char* what;
    int version, layer, bitRateIndex, rateField, padding;
    uint32_t flags;
    int formatChannels;
    int32_t reported;
    int32_t rate;
  };
  const Case cases[] = {
      {"largest layer III frame", 3, 3, 14, 2, 1, 0, 2, 1437, 32000},
      {"417-byte frame", 3, 3, 9, 0, 0, 0, 2, 413, 44100},
      {"417-byte frame, rounded to 2", 3, 3, 9, 0, 0, kMpegFlagContainerFraming | kMpegFlagRoundTo2, 2, 414, 44100},
      {"417-byte frame, rounded to 4", 3, 3, 9, 0, 0, kMpegFlagContainerFraming | kMpegFlagRoundTo4, 2, 416, 44100},
      {"rounding without container framing", 3, 3, 9, 0, 0, kMpegFlagRoundTo4, 2, 413, 44100},
      {"layer II is not rounded to 4", 3, 2, 10, 1, 0, kMpegFlagContainerFraming | kMpegFlagRoundTo4, 2, 572, 48000},
      {"interleaved streams round to 16", 3, 3, 9, 0, 0, kMpegFlagContainerFraming, 6, 428, 44100},
      {"MPEG-2 layer III at 22050 Hz", 2, 3, 8, 0, 0, 0, 2, 204, 22050},
      {"MPEG 2.5 at 8000 Hz", 0, 3, 8, 2, 0, 0, 2, 572, 8000},
  };
  for (const Case& c : cases) {
    DecoderRecord decoder(c.formatChannels, c.flags);
    HeaderFields h;
    h.version = c.version;
    h.layer = c.layer;
    h.bitRateIndex = c.bitRateIndex;
    h.rateField = c.rateField;
    h.padding = c.padding;
    const std::vector<unsigned char> bytes = HeaderBytes(h);
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t size = 0;
    decoder.record.fields.streamCount = c.formatChannels > 2 ? 3 : 0;
    ASSERT_EQ(MpegDecoder::DecodeHeader(&decoder.record, bytes.data(), &rate, &channels, &size), kAudioOk) << c.what;
    EXPECT_EQ(size, c.reported) << c.what;
    EXPECT_EQ(rate, c.rate) << c.what;
    EXPECT_EQ(channels, 2) << c.what;
    decoder.record.fields.streamCount = 0;
  }
  // Interleaved streams take the larger of this and the previous frame's size before rounding.
  DecoderRecord decoder(6, kMpegFlagContainerFraming);
  decoder.record.fields.streamCount = 3;
  decoder.State().previousFrameSize = 600;
  HeaderFields h;
  h.layer = 3;
  h.bitRateIndex = 9;
  h.rateField = 0;
  const std::vector<unsigned char> bytes = HeaderBytes(h);
  int32_t size = 0;
  ASSERT_EQ(MpegDecoder::DecodeHeader(&decoder.record, bytes.data(), nullptr, nullptr, &size), kAudioOk);
  EXPECT_EQ(size, 604);
  EXPECT_EQ(decoder.State().frameDataSize, 413);
  decoder.record.fields.streamCount = 0;
}

TEST_F(MpegDecoderTest, TheFirstLayerLocksUntilReset) {
  DecoderRecord decoder(2);
  HeaderFields layer2 = Layer2Stereo(10);
  HeaderFields layer3 = layer2;
  layer3.layer = 3;
  const std::vector<unsigned char> two = HeaderBytes(layer2);
  const std::vector<unsigned char> three = HeaderBytes(layer3);
  EXPECT_EQ(MpegDecoder::DecodeHeader(&decoder.record, two.data(), nullptr, nullptr, nullptr), kAudioOk);
  EXPECT_EQ(MpegDecoder::DecodeHeader(&decoder.record, three.data(), nullptr, nullptr, nullptr), kAudioUnsupported);
  EXPECT_EQ(MpegDecoder::DecodeHeader(&decoder.record, two.data(), nullptr, nullptr, nullptr), kAudioOk);
  MpegDecoder::Reset(&decoder.record);
  EXPECT_EQ(MpegDecoder::DecodeHeader(&decoder.record, three.data(), nullptr, nullptr, nullptr), kAudioOk);
  // Without a channel output the header must match the wave format's channels.
  DecoderRecord mono(1);
  EXPECT_EQ(MpegDecoder::DecodeHeader(&mono.record, two.data(), nullptr, nullptr, nullptr), kAudioUnsupported);
}

// A frame of a header and zero bytes: every layer II allocation and every layer III length is 0.
std::vector<unsigned char> SilentFrame(const HeaderFields& h) {
  std::vector<unsigned char> frame = HeaderBytes(h);
  frame.resize(static_cast<size_t>(mpeg_test::FrameBytes(h)), 0);
  return frame;
}

TEST_F(MpegDecoderTest, ZeroAllocationsAndEmptyGranulesDecodeToSilence) {
  struct Case {
    const char* what;
    HeaderFields header;
    uint32_t bytes;
  };
  HeaderFields layer3 = Layer2Stereo(11);
  layer3.layer = 3;
  HeaderFields lsf = layer3;
  lsf.version = 2;
  lsf.rateField = 0;
  lsf.bitRateIndex = 8;
  HeaderFields mono = Layer2Stereo(10);
  mono.mode = 3;
  const Case cases[] = {{"layer II stereo", Layer2Stereo(10), 4608},
                        {"layer II mono", mono, 2304},
                        {"layer III stereo", layer3, 4608},
                        {"MPEG-2 layer III at 22050 Hz: one granule", lsf, 2304}};
  for (const Case& c : cases) {
    DecoderRecord decoder(c.header.mode == 3 ? 1 : 2);
    std::vector<unsigned char> frame = SilentFrame(c.header);
    std::vector<int16_t> pcm(4608, 77);
    uint32_t produced = 0;
    ASSERT_EQ(MpegDecoder::DecodeFrame(&decoder.record, frame.data(), static_cast<uint32_t>(frame.size()), pcm.data(),
                                       &produced),
              kAudioOk)
        << c.what;
    EXPECT_EQ(produced, c.bytes) << c.what;
    for (uint32_t i = 0; i < produced / 2; ++i) ASSERT_EQ(pcm[i], 0) << c.what << " " << i;
    EXPECT_EQ(pcm[produced / 2], 77) << c.what;
    // A null output decodes the frame and writes nothing.
    ASSERT_EQ(MpegDecoder::DecodeFrame(&decoder.record, frame.data(), static_cast<uint32_t>(frame.size()), nullptr,
                                       &produced),
              kAudioOk);
    EXPECT_EQ(produced, c.bytes) << c.what;
    EXPECT_EQ(decoder.State().previousFrameSize, static_cast<int32_t>(frame.size()) - 4);
  }
}

// MPEG-1 stereo side information with one granule's field set: bit offset from the frame start.
void PutBits(std::vector<unsigned char>& bytes, size_t bit, uint32_t value, int count) {
  for (int b = count - 1; b >= 0; --b, ++bit) {
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
    if ((value >> b) & 1) bytes[bit / 8] |= mask;
    else bytes[bit / 8] &= static_cast<unsigned char>(~mask);
  }
}

TEST_F(MpegDecoderTest, CorruptLayer3SideInformationFailsTheFrame) {
  HeaderFields h = Layer2Stereo(11);
  h.layer = 3;
  // Stereo MPEG-1: main_data_begin 9, private 3, scfsi 8, then granule 0 channel 0 at bit 20.
  const size_t granule = 32 + 20;
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    int bits;
  };
  const Case cases[] = {{"big_values 289", granule + 12, 289, 9},
                        {"part2_3_length 4097", granule, 4097, 12},
                        {"window switching with block type 0", granule + 12 + 9 + 8 + 4, 0x4, 3}};
  for (const Case& c : cases) {
    DecoderRecord decoder(2);
    std::vector<unsigned char> frame = SilentFrame(h);
    PutBits(frame, c.offset, c.value, c.bits);
    uint32_t produced = 0;
    std::vector<int16_t> pcm(4608);
    EXPECT_EQ(MpegDecoder::DecodeFrame(&decoder.record, frame.data(), static_cast<uint32_t>(frame.size()), pcm.data(),
                                       &produced),
              kAudioReadFailed)
        << c.what;
    // The frame still counts for the reservoir of the next one.
    EXPECT_EQ(decoder.State().previousFrameSize, static_cast<int32_t>(frame.size()) - 4) << c.what;
  }
  // Big values 288 is the largest allowed (table 0 codes its zeros in no bits).
  DecoderRecord decoder(2);
  std::vector<unsigned char> frame = SilentFrame(h);
  PutBits(frame, granule + 12, 288, 9);
  std::vector<int16_t> pcm(4608);
  uint32_t produced = 0;
  EXPECT_EQ(MpegDecoder::DecodeFrame(&decoder.record, frame.data(), static_cast<uint32_t>(frame.size()), pcm.data(),
                                     &produced),
            kAudioOk);
  EXPECT_EQ(produced, 4608u);
}

TEST_F(MpegDecoderTest, TheFirstFrameAfterAResetReadsBehindItsSideInformation) {
  const mpeg_test::Signal source = mpeg_test::Sine(2, 48000, 1000.0, 0.5, 1152 * 3);
  mpeg_test::Layer3Options options;
  std::vector<unsigned char> stream = mpeg_test::EncodeLayer3(source, options);
  const size_t frameBytes = static_cast<size_t>(mpeg_test::FrameBytes(HeaderFields{3, 3, false, 11, 1, 0, 0, 0}));
  ASSERT_EQ(stream.size(), frameBytes * 3);
  std::vector<unsigned char> first(stream.begin(), stream.begin() + static_cast<long>(frameBytes));
  std::vector<unsigned char> patched = first;
  PutBits(patched, 32, 200, 9);
  DecoderRecord plain(2);
  DecoderRecord reservoir(2);
  const std::vector<int16_t> expected = plain.DecodeAll(first);
  const std::vector<int16_t> got = reservoir.DecodeAll(patched);
  ASSERT_EQ(expected.size(), 2304u);
  EXPECT_EQ(got, expected);
  // After a frame, the same field reaches 200 bytes back into it and the output changes.
  std::vector<unsigned char> two = first;
  two.insert(two.end(), patched.begin(), patched.end());
  std::vector<unsigned char> reference = first;
  reference.insert(reference.end(), first.begin(), first.end());
  DecoderRecord a(2);
  DecoderRecord b(2);
  std::vector<int32_t> results;
  const std::vector<int16_t> chained = a.DecodeAll(two, &results);
  const std::vector<int16_t> unchained = b.DecodeAll(reference);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(unchained.size(), 4608u);
  // Read from the reservoir the granules do not decode as they did: a corrupt frame or other samples.
  EXPECT_TRUE(results[1] != kAudioOk || std::vector<int16_t>(chained.begin() + 2304, chained.end()) !=
                                            std::vector<int16_t>(unchained.begin() + 2304, unchained.end()));
}

struct Fixture {
  const char* what;
  int layer;
  mpeg_test::Layer3Options options;
};

// Every block kind and stereo mode the test encoder makes, and the lower sampling frequencies.
std::vector<Fixture> StreamFixtures() {
  mpeg_test::Layer3Options longBlocks;
  mpeg_test::Layer3Options shortBlocks;
  shortBlocks.shortBlocks = true;
  mpeg_test::Layer3Options midSide;
  midSide.midSide = true;
  mpeg_test::Layer3Options intensity;
  intensity.intensity = true;
  mpeg_test::Layer3Options both;
  both.midSide = true;
  both.intensity = true;
  mpeg_test::Layer3Options lsf;
  lsf.version = 2;
  lsf.rateField = 1;
  lsf.bitRateIndex = 12;
  return {{"layer II", 2, {}},
          {"layer III", 3, longBlocks},
          {"layer III short blocks", 3, shortBlocks},
          {"layer III mid/side", 3, midSide},
          {"layer III intensity", 3, intensity},
          {"layer III mid/side and intensity", 3, both},
          {"MPEG-2 layer III at 24 kHz", 3, lsf}};
}

// 1 kHz at -6 dBFS, 48 kHz stereo, 192 kbit/s: the peak lies at 1 kHz within a bin and the decoded
// signal follows the source by at least 30 dB after the filter banks' delay.
TEST_F(MpegDecoderTest, EncodedSinesDecodeCloseToTheSource) {
  const std::vector<Fixture> fixtures = StreamFixtures();
  for (const Fixture& f : fixtures) {
    const int rate = f.layer == 3 && f.options.version == 2 ? 24000 : 48000;
    const mpeg_test::Signal source = mpeg_test::Sine(2, rate, 1000.0, 0.5, static_cast<size_t>(rate) / 2);
    const std::vector<unsigned char> stream =
        f.layer == 2 ? mpeg_test::EncodeLayer2(source, 10) : mpeg_test::EncodeLayer3(source, f.options);
    DecoderRecord decoder(2);
    std::vector<int32_t> results;
    const std::vector<int16_t> pcm = decoder.DecodeAll(stream, &results);
    for (int32_t r : results) ASSERT_EQ(r, kAudioOk) << f.what;
    const size_t perFrame = f.layer == 3 && f.options.version == 2 ? 576 : 1152;
    ASSERT_EQ(pcm.size(), source[0].size() / perFrame * perFrame * 2) << f.what;
    const int bins = rate / 20;
    EXPECT_NEAR(mpeg_test::PeakBin(pcm, 2, 0, 4608, bins), 1000 / 20, 1) << f.what;
    for (int ch = 0; ch < 2; ++ch) {
      int delay = 0;
      const double snr = mpeg_test::SnrDb(pcm, 2, ch, source[ch], 1200, &delay);
      EXPECT_GE(snr, 30.0) << f.what << " channel " << ch << " delay " << delay;
    }
  }
}

// The 256-bit filter banks against the 128-bit ones on every block kind and stereo mode: the same
// samples, bit for bit (the same operations per value in the same order).
TEST_F(MpegDecoderTest, TheWideAndNarrowFilterBanksGiveTheSameSamples) {
  MpegDecoder::InitTables();
  if (!MpegDecoder::SetWideVectors(true)) GTEST_SKIP() << "the processor has no 256-bit vectors";
  const std::vector<Fixture> fixtures = StreamFixtures();
  for (const Fixture& f : fixtures) {
    mpeg_test::Signal source = mpeg_test::Sine(2, 48000, 440.0, 0.6, 48000 / 4);
    for (size_t i = 0; i < source[1].size(); ++i) source[1][i] += 0.3 * std::sin(0.41 * static_cast<double>(i));
    const std::vector<unsigned char> stream =
        f.layer == 2 ? mpeg_test::EncodeLayer2(source, 10) : mpeg_test::EncodeLayer3(source, f.options);
    std::vector<int16_t> decoded[2];
    for (int wide = 0; wide < 2; ++wide) {
      ASSERT_EQ(MpegDecoder::SetWideVectors(wide != 0), wide != 0);
      DecoderRecord decoder(2);
      std::vector<int32_t> results;
      decoded[wide] = decoder.DecodeAll(stream, &results);
      for (int32_t r : results) ASSERT_EQ(r, kAudioOk) << f.what;
    }
    ASSERT_FALSE(decoded[0].empty()) << f.what;
    EXPECT_TRUE(decoded[0] == decoded[1]) << f.what;
  }
  MpegDecoder::SetWideVectors(true);
}

TEST_F(MpegDecoderTest, ACompressedFrameForAWiderFormatWritesItsOwnChannelSlots) {
  const mpeg_test::Signal source = mpeg_test::Sine(2, 48000, 1000.0, 0.5, 1152);
  const std::vector<unsigned char> frame = mpeg_test::EncodeLayer2(source, 10);
  DecoderRecord decoder(6);
  decoder.record.fields.streamCount = 3;
  std::vector<int16_t> pcm(1152 * 6, 1234);
  uint32_t produced = 0;
  ASSERT_EQ(MpegDecoder::DecodeFrame(&decoder.record, frame.data(), static_cast<uint32_t>(frame.size()), pcm.data(),
                                     &produced),
            kAudioOk);
  EXPECT_EQ(produced, 4608u);
  bool moved = false;
  for (size_t i = 0; i < 1152; ++i) {
    for (size_t c = 2; c < 6; ++c) ASSERT_EQ(pcm[i * 6 + c], 1234) << i;
    moved = moved || pcm[i * 6] != 1234;
  }
  EXPECT_TRUE(moved);
  decoder.record.fields.streamCount = 0;
}

TEST_F(MpegDecoderTest, TheVbrBlockGivesItsFrameCountAndTableOfContents) {
  HeaderFields h = Layer2Stereo(11);
  h.layer = 3;
  std::vector<unsigned char> frame = SilentFrame(h);
  const unsigned char tag[4] = {0x58, 0x69, 0x6E, 0x67};
  std::memcpy(frame.data() + 36, tag, 4);
  PutBits(frame, (36 + 4) * 8, 15, 32);
  PutBits(frame, (36 + 8) * 8, 1234, 32);
  PutBits(frame, (36 + 12) * 8, 0xDEADBEEF, 32);
  for (int i = 0; i < 100; ++i) frame[36 + 16 + static_cast<size_t>(i)] = static_cast<unsigned char>(i * 2);
  DecoderRecord decoder(2);
  unsigned char toc[100] = {};
  uint32_t frames = 0;
  ASSERT_EQ(MpegDecoder::ReadVbrHeader(&decoder.record, frame.data(), static_cast<uint32_t>(frame.size()), toc, &frames),
            kAudioOk);
  EXPECT_EQ(frames, 1234u);
  EXPECT_EQ(toc[0], 0);
  EXPECT_EQ(toc[99], 198);
  EXPECT_EQ(decoder.State().hasFrameCount, 1);
  EXPECT_EQ(decoder.State().hasToc, 1);
  // Mono MPEG-1 puts the block at 21; at 36 it is not seen there.
  HeaderFields mono = h;
  mono.mode = 3;
  std::vector<unsigned char> monoFrame = frame;
  const std::vector<unsigned char> header = HeaderBytes(mono);
  std::copy(header.begin(), header.end(), monoFrame.begin());
  DecoderRecord other(1);
  EXPECT_EQ(MpegDecoder::ReadVbrHeader(&other.record, monoFrame.data(), static_cast<uint32_t>(monoFrame.size()), toc,
                                       &frames),
            kAudioUnsupported);
}

// Every side-information field at its largest, and random frame bodies: results are codes and
// nothing is written outside the state (the address sanitizer watches).
TEST_F(MpegDecoderTest, HostileFramesStayInsideTheState) {
  const HeaderFields headers[] = {[] { HeaderFields h; h.layer = 3; h.bitRateIndex = 14; h.rateField = 2; h.padding = 1; h.mode = 1; h.modeExtension = 3; return h; }(),
                                  [] { HeaderFields h; h.layer = 3; h.version = 2; h.bitRateIndex = 14; h.rateField = 2; h.mode = 1; h.modeExtension = 3; return h; }(),
                                  [] { HeaderFields h; h.layer = 2; h.bitRateIndex = 14; h.rateField = 2; return h; }(),
                                  [] { HeaderFields h; h.layer = 3; h.version = 0; h.bitRateIndex = 14; h.rateField = 2; h.crc = true; return h; }()};
  uint32_t seed = 12345;
  for (const HeaderFields& h : headers) {
    for (int round = 0; round < 40; ++round) {
      DecoderRecord decoder(2);
      std::vector<unsigned char> frame = SilentFrame(h);
      for (size_t i = 4; i < frame.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        frame[i] = round == 0 ? 0xFF : static_cast<unsigned char>(seed >> 24);
      }
      std::vector<int16_t> pcm(4608);
      uint32_t produced = 0;
      for (int again = 0; again < 3; ++again) {
        decoder.State().pendingFrameSize = 0;
        const int32_t result = MpegDecoder::DecodeFrame(&decoder.record, frame.data(),
                                                        static_cast<uint32_t>(frame.size()), pcm.data(), &produced);
        EXPECT_TRUE(result == kAudioOk || result == kAudioReadFailed) << result;
        EXPECT_LE(produced, 4608u);
      }
    }
  }
}

// Each code table is a complete prefix code: the lengths fill the code space exactly (Kraft sum 1)
// and no code word begins another, so a wrong entry shows.
TEST(MpegHuffmanTables, EveryTableIsACompletePrefixCode) {
  std::vector<const MpegHuffmanCode*> tables;
  for (int t = 0; t < 32; ++t)
    if (kMpegPairTables[t].codes != nullptr) tables.push_back(&kMpegPairTables[t]);
  tables.push_back(&kMpegQuadTableA);
  for (const MpegHuffmanCode* code : tables) {
    const int symbols = code == &kMpegQuadTableA ? 16 : code->size * code->size;
    uint64_t space = 0;
    for (int s = 0; s < symbols; ++s) {
      ASSERT_GE(code->lengths[s], 1);
      ASSERT_LE(code->lengths[s], 19);
      ASSERT_LT(code->codes[s], 1u << code->lengths[s]);
      space += 1ull << (19 - code->lengths[s]);
      for (int o = 0; o < symbols; ++o) {
        if (o == s || code->lengths[o] < code->lengths[s]) continue;
        EXPECT_NE(code->codes[o] >> (code->lengths[o] - code->lengths[s]), code->codes[s])
            << "table of size " << code->size << ": " << s << " begins " << o;
      }
    }
    EXPECT_EQ(space, 1ull << 19) << "table of size " << code->size;
  }
}

}  // namespace
