/*
 * Checks the Vorbis decoder from setup header to 16-bit samples, mostly on packets the test
 * encoder builds from a known signal. Decoding binds stream info, setup record, arena and decoder
 * together: Load has to succeed first, then packets go in one at a time and are read and consumed
 * before the next. Each block overlaps the one before it, so packet order matters and the
 * decoder's state carries over between calls. Audio is judged by frame count, signal-to-noise
 * ratio and strongest frequency, and in the last test against a reference decoder.
 */
#include "audio/engine/codecs/vorbis/compact_vorbis_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/engine/codecs/vorbis/vorbis_setup.h"
#include "audio/engine/tests/codecs/vorbis_packet_writer.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"

namespace {

using vorbis_test::BuildSetup;
using vorbis_test::Encoder;
using vorbis_test::SetupOptions;

// A decoded setup in its own arena and a decoder with plain per-channel buffers.
struct Decoding {
  VorbisStreamInfo info;
  VorbisSetupRecord setup;
  // Owns the memory that setup.arena points into, with 16 spare bytes so that the start can be
  // moved up to a 16-byte boundary.
  std::vector<unsigned char> arenaBytes;
  // These own the samples; pcm and overlap below hold one raw pointer per channel into them, which
  // is the shape the decoder takes.
  std::vector<std::vector<float>> pcmBuffers, overlapBuffers;
  std::vector<float*> pcm, overlap;
  CompactVorbisDecoder decoder;
  // What MeasureSize answered: the arena bytes the setup needs, or -1 when it could not be
  // measured.
  int64_t measured = -1;

  // Measures the setup, gives it an arena of that size, unpacks it and points the decoder at fresh
  // buffers. The decoder and info keep addresses of members of this object, so it must not be
  // copied or moved after this. The answer is Unpack's alone; a failed measurement shows only in
  // measured and as an arena of size 0.
  int32_t Load(const std::vector<unsigned char>& packet, int32_t channels) {
    info.channels = channels;
    info.rate = 44100;
    VorbisBitReader r;
    // The first 7 bytes are the header's type byte and the word "vorbis"; the setup's bits start
    // after them.
    VorbisBitReader::Init(&r, packet.data() + 7, static_cast<int64_t>(packet.size()) - 7);
    measured = VorbisSetup::MeasureSize(&info, &r);
    arenaBytes.assign(static_cast<size_t>(measured > 0 ? measured : 0) + 16, 0);
    uintptr_t base = reinterpret_cast<uintptr_t>(arenaBytes.data());
    // An address ending in 8 moves up by 8; one already on a boundary gives (16 - 0) % 16 = 0 and
    // stays put.
    setup.arena = arenaBytes.data() + ((16 - base % 16) % 16);
    // The exact measured size, without the spare bytes, so a measurement that is too small makes
    // the unpack fail instead of passing unnoticed.
    setup.arenaSize = measured > 0 ? static_cast<size_t>(measured) : 0;
    info.setup = &setup;
    // Measuring has moved the reader through the header, so the unpack needs it set back to the
    // start.
    VorbisBitReader::Init(&r, packet.data() + 7, static_cast<int64_t>(packet.size()) - 7);
    int32_t result = VorbisSetup::Unpack(&info, &r);
    pcmBuffers.assign(channels, std::vector<float>(kVorbisPcmFloats, 0.0f));
    overlapBuffers.assign(channels, std::vector<float>(kVorbisOverlapFloats, 0.0f));
    pcm.clear();
    overlap.clear();
    for (int32_t c = 0; c < channels; ++c) {
      pcm.push_back(pcmBuffers[c].data());
      overlap.push_back(overlapBuffers[c].data());
    }
    decoder.info = &info;
    decoder.pcm = pcm.data();
    decoder.overlap = overlap.data();
    CompactVorbisDecoder::Reset(&decoder);
    return result;
  }

  int32_t Decode(const std::vector<unsigned char>& packet) {
    VorbisBitReader r;
    VorbisBitReader::Init(&r, packet.data(), static_cast<int64_t>(packet.size()));
    return CompactVorbisDecoder::DecodePacket(&decoder, &r, 1);
  }

  // Every packet decoded and drained; frameCounts receives what each one made available.
  std::vector<int16_t> DecodeAll(const std::vector<std::vector<unsigned char>>& packets,
                                 std::vector<int32_t>* frameCounts = nullptr) {
    std::vector<int16_t> out;
    for (const auto& packet : packets) {
      // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return
      // void; after a failure the loop goes on.
      EXPECT_EQ(Decode(packet), 0);
      // A null destination only asks how many frames are ready, up to the limit, and takes none of
      // them.
      int32_t available = CompactVorbisDecoder::ReadPcm16(&decoder, nullptr, 1 << 20);
      if (frameCounts) frameCounts->push_back(available);
      size_t at = out.size();
      // Counts are in frames while the output is interleaved, so 576 stereo frames add 1152
      // values.
      out.resize(at + static_cast<size_t>(available) * info.channels);
      EXPECT_EQ(CompactVorbisDecoder::ReadPcm16(&decoder, out.data() + at, available), available);
      // Reading does not move the read position; without this step the block's frames would still
      // count as unread.
      EXPECT_EQ(CompactVorbisDecoder::Consume(&decoder, available), 0);
    }
    return out;
  }
};

// Interleaved sine in which each channel runs 0.5 radians ahead of the one before, so swapped or
// merged channels would not match the source.
std::vector<float> Sine(int32_t channels, int32_t frames, double frequency, double amplitude) {
  std::vector<float> s(static_cast<size_t>(frames) * channels);
  for (int32_t i = 0; i < frames; ++i)
    for (int32_t c = 0; c < channels; ++c)
      s[static_cast<size_t>(i) * channels + c] =
          static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / 44100.0 + c * 0.5));
  return s;
}

// Signal-to-noise ratio in dB over the first count values (samples, not frames); both vectors must
// hold that many. 30 dB means the error has a thousandth of the signal's power.
double SnrDb(const std::vector<float>& source, const std::vector<int16_t>& decoded, size_t count) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < count; ++i) {
    // The source is in units of full scale, so it is brought to the 16-bit range before the two
    // are compared.
    double s = source[i] * 32768.0;
    signal += s * s;
    noise += (s - decoded[i]) * (s - decoded[i]);
  }
  // The floor under the noise keeps an exact match from dividing by zero.
  return 10.0 * std::log10(signal / (noise > 1e-9 ? noise : 1e-9));
}

// The strongest DFT bin (plain loop) of channel c over frames [from, from + length).
double PeakFrequency(const std::vector<int16_t>& pcm, int32_t channels, int32_t c, size_t from, size_t length) {
  // The caller must supply at least from + length frames. Bins are 44100 / length Hz apart: with
  // 4096 frames that is about 10.8 Hz, and a 1000 Hz tone shows up in bin 93, at 1001.3 Hz.
  // Silence gives 0.
  double best = 0, bestFrequency = 0;
  // Bin 0 is left out so that a constant offset cannot win.
  for (int32_t bin = 1; bin < static_cast<int32_t>(length / 2); ++bin) {
    double re = 0, im = 0;
    for (size_t i = 0; i < length; ++i) {
      double v = pcm[(from + i) * channels + c];
      re += v * std::cos(2.0 * M_PI * bin * i / length);
      im -= v * std::sin(2.0 * M_PI * bin * i / length);
    }
    if (re * re + im * im > best) {
      best = re * re + im * im;
      bestFrequency = bin * 44100.0 / length;
    }
  }
  return bestFrequency;
}

TEST(CompactVorbisDecoderTest, HalfSizeTransformMatchesTheDirectSum) {
  // Half of the two block sizes, 256 and 2048.
  for (int32_t m : {128, 1024}) {
    std::vector<float> data(m), input(m);
    for (int32_t k = 0; k < m; ++k) input[k] = data[k] = static_cast<float>(std::sin(k * 0.37) + 0.25 * (k % 7));
    // The transform works in place, so input keeps the untouched values for the direct sum.
    VorbisDctIv(data.data(), m);
    double worst = 0;
    for (int32_t n = 0; n < m; ++n) {
      double sum = 0;
      for (int32_t k = 0; k < m; ++k) sum += input[k] * std::cos(M_PI / m * (n + 0.5) * (k + 0.5));
      worst = std::max(worst, std::fabs(sum - data[n]));
    }
    // The sums grow with the size, and so does the allowed error: about 0.023 for 128 and 0.064
    // for 1024.
    EXPECT_LT(worst, 2e-3 * std::sqrt(m)) << m;
  }
}

TEST(CompactVorbisDecoderTest, SetupHeadersOutsideTheSupportedSetAreRefused) {
  struct Case {
    const char* name;
    SetupOptions options;
  };
  std::vector<Case> cases;
  // Each case starts from fresh default options, so nothing but its own change can cause the
  // refusal.
  auto add = [&](const char* name, auto change) {
    SetupOptions o;
    change(o);
    cases.push_back({name, o});
  };
  add("floor type 0", [](SetupOptions& o) { o.floorType = 0; });
  add("floor type 2", [](SetupOptions& o) { o.floorType = 2; });
  add("sequence flag", [](SetupOptions& o) { o.sequenceFlag = true; });
  add("framing bit", [](SetupOptions& o) { o.framingBit = 0; });
  add("repeated post X", [](SetupOptions& o) { o.repeatedPostX = true; });
  add("lookup book of 0 dimensions", [](SetupOptions& o) { o.zeroDimensionBook = true; });
  // One past 1024, half of a long block of 2048.
  add("residue end past half a block", [](SetupOptions& o) { o.residueEnd = 1025; });
  // Interleaved residue covers the channels together, so its limit is 2 * 1024 = 2048 for two
  // channels and 2049 is one too many.
  add("interleaved residue end past the channels", [](SetupOptions& o) {
    o.residueType = 2;
    o.residueEnd = 2049;
  });
  for (const Case& c : cases) {
    Decoding d;
    EXPECT_EQ(d.Load(BuildSetup(c.options), c.options.channels), kVorbisBadSetup) << c.name;
  }
  // Without a setup record there is nothing to unpack into.
  std::vector<unsigned char> packet = BuildSetup(SetupOptions{});
  VorbisStreamInfo info;
  info.channels = 2;
  VorbisBitReader r;
  VorbisBitReader::Init(&r, packet.data() + 7, static_cast<int64_t>(packet.size()) - 7);
  EXPECT_EQ(VorbisSetup::Unpack(&info, &r), kVorbisNoSetup);
  // A setup cut short cannot be measured.
  VorbisBitReader::Init(&r, packet.data() + 7, 40);
  EXPECT_EQ(VorbisSetup::MeasureSize(&info, &r), -1);
}

// Measuring and unpacking walk the same header separately and must agree on the bytes used for
// each residue type and channel count, because the caller sizes the arena from the measurement.
TEST(CompactVorbisDecoderTest, MeasuredSizeIsExactlyWhatTheUnpackTakes) {
  for (int32_t type : {0, 1, 2}) {
    for (int32_t channels : {1, 2, 6}) {
      SetupOptions o;
      o.residueType = type;
      o.channels = channels;
      Decoding d;
      ASSERT_EQ(d.Load(BuildSetup(o), channels), 0) << type << " " << channels;
      EXPECT_GT(d.measured, 0);
      EXPECT_EQ(d.setup.arenaUsed, static_cast<size_t>(d.measured));
      EXPECT_EQ(d.setup.bookCount, 2);
      EXPECT_EQ(d.setup.modeCount, 2);
      EXPECT_EQ(d.setup.books[1].usedEntries, 256);
    }
  }
  // One byte short: the unpack refuses rather than writing past the arena.
  Decoding d;
  std::vector<unsigned char> packet = BuildSetup(SetupOptions{});
  ASSERT_EQ(d.Load(packet, 2), 0);
  // Only the stated size shrinks, the buffer behind it does not, so the refusal has to come from a
  // check against arenaSize.
  d.setup.arenaSize = static_cast<size_t>(d.measured) - 1;
  VorbisBitReader r;
  VorbisBitReader::Init(&r, packet.data() + 7, static_cast<int64_t>(packet.size()) - 7);
  EXPECT_EQ(VorbisSetup::Unpack(&d.info, &r), kVorbisBadSetup);
}

TEST(CompactVorbisDecoderTest, EachPacketYieldsTheOverlapOfItsBlockPair) {
  Encoder e;
  e.options.channels = 2;
  e.flags = {0, 0, 1, 1, 0, 1, 0};
  e.Encode(Sine(2, 4000, 440.0, 0.3), 4000);
  Decoding d;
  ASSERT_EQ(d.Load(BuildSetup(e.options), 2), 0);
  std::vector<int32_t> counts;
  d.DecodeAll(e.packets, &counts);
  // A pair of blocks yields a quarter of each size: short and short 64 + 64 = 128, short and long
  // 64 + 512 = 576, long and long 512 + 512 = 1024. The first packet has no partner and yields
  // nothing.
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 128, 576, 1024, 576, 576, 576}));
  // Packets are numbered from 0, so the seventh leaves 6, and the granule is the sum of the frames
  // yielded.
  EXPECT_EQ(d.decoder.packetNumber, 6);
  EXPECT_EQ(d.decoder.granule, 128 + 576 + 1024 + 576 * 3);
}

// Two long blocks make 1024 frames ready. Asking for a count must not use any up, and consuming
// more than remain must be refused whole, with the position unchanged, instead of consuming what
// is there.
TEST(CompactVorbisDecoderTest, ConsumeAndNullReadLeaveTheBlockAsItWas) {
  Encoder e;
  e.options.channels = 1;
  e.flags = {1, 1};
  e.Encode(Sine(1, 3000, 440.0, 0.3), 3000);
  Decoding d;
  ASSERT_EQ(d.Load(BuildSetup(e.options), 1), 0);
  ASSERT_EQ(d.Decode(e.packets[0]), 0);
  ASSERT_EQ(d.Decode(e.packets[1]), 0);
  EXPECT_EQ(CompactVorbisDecoder::ReadPcm16(&d.decoder, nullptr, 5000), 1024);
  EXPECT_EQ(CompactVorbisDecoder::ReadPcm16(&d.decoder, nullptr, 100), 100);
  EXPECT_EQ(d.decoder.pcmReturned, 0);
  EXPECT_EQ(CompactVorbisDecoder::Consume(&d.decoder, 1025), kVorbisInvalidRequest);
  EXPECT_EQ(d.decoder.pcmReturned, 0);
  EXPECT_EQ(CompactVorbisDecoder::Consume(&d.decoder, 1000), 0);
  // 1024 - 1000 = 24 frames are left, so the next refusal starts at 25.
  EXPECT_EQ(CompactVorbisDecoder::ReadPcm16(&d.decoder, nullptr, 5000), 24);
  EXPECT_EQ(CompactVorbisDecoder::Consume(&d.decoder, 25), kVorbisInvalidRequest);
  EXPECT_EQ(CompactVorbisDecoder::Consume(&d.decoder, 24), 0);
  EXPECT_EQ(CompactVorbisDecoder::ReadPcm16(&d.decoder, nullptr, 5000), 0);
}

TEST(CompactVorbisDecoderTest, CutAndForeignPacketsAreRefused) {
  SetupOptions o;
  Decoding d;
  ASSERT_EQ(d.Load(BuildSetup(o), 2), 0);
  struct Case {
    std::vector<unsigned char> bytes;
    int32_t result;
  };
  vorbis_test::BitWriter audioBitThenEnd;
  // Bits are read from the lowest up, and an audio packet's first bit is 0.
  audioBitThenEnd.Put(1, 1);  // not an audio packet
  std::vector<Case> cases = {{{}, kVorbisBadPacket}, {audioBitThenEnd.bytes, kVorbisNotAudio}};
  for (const Case& c : cases) {
    VorbisBitReader r;
    VorbisBitReader::Init(&r, c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(CompactVorbisDecoder::DecodePacket(&d.decoder, &r, 1), c.result);
  }
  // A long-mode packet cut after its first window flag: bits type 0, mode 1, flag 1 are the last
  // three of the byte, and the reader starts at the sixth.
  unsigned char cut = 0xC0;
  VorbisBitReader r;
  VorbisBitReader::Init(&r, &cut, 1);
  VorbisBitReader::Skip(&r, 5);
  EXPECT_EQ(CompactVorbisDecoder::DecodePacket(&d.decoder, &r, 1), kVorbisBadPacket);
  // Read from the lowest bit, 0x06 is type 0, mode 1 and a set window flag. The setup has two
  // modes, so the mode takes one bit.
  unsigned char longPacket = 0x06;
  // The block size of a packet comes from its mode alone.
  unsigned char shortPacket = 0x00;
  VorbisBitReader::Init(&r, &shortPacket, 1);
  EXPECT_EQ(CompactVorbisDecoder::PacketBlockSize(&d.info, &r), 256);
  VorbisBitReader::Init(&r, &longPacket, 1);
  EXPECT_EQ(CompactVorbisDecoder::PacketBlockSize(&d.info, &r), 2048);
}

struct SineCase {
  const char* name;
  int32_t channels;
  int32_t residueType;
  bool coupling;
};

TEST(CompactVorbisDecoderTest, SineDecodesCloseToItsSource) {
  const SineCase cases[] = {
      {"stereo, residue 1", 2, 1, false},
      {"stereo, residue 0", 2, 0, false},
      {"stereo interleaved", 2, 2, false},
      {"stereo coupled", 2, 2, true},
      {"mono", 1, 1, false},
  };
  for (const SineCase& c : cases) {
    Encoder e;
    e.options.channels = c.channels;
    e.options.residueType = c.residueType;
    e.options.coupling = c.coupling;
    // About a second for the first case, a quarter for the others; short blocks here and there.
    int32_t blocks = c.residueType == 1 && c.channels == 2 ? 44 : 12;
    // Blocks 4 and 5 of each nine are short, so each run passes through long to short, short to
    // short and short to long. The flags are set before the frame count is asked for, since the
    // count depends on them.
    for (int32_t i = 0; i < blocks; ++i) e.flags.push_back((i % 9 == 4 || i % 9 == 5) ? 0 : 1);
    int32_t frames = static_cast<int32_t>(e.DecodedFrames());
    std::vector<float> source(static_cast<size_t>(frames) * c.channels);
    // With coupling both channels carry the same signal; otherwise they differ in phase.
    for (int32_t i = 0; i < frames; ++i)
      for (int32_t ch = 0; ch < c.channels; ++ch)
        source[static_cast<size_t>(i) * c.channels + ch] =
            static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0 + (c.coupling ? 0 : ch * 0.5)));
    e.Encode(source, frames);
    Decoding d;
    ASSERT_EQ(d.Load(BuildSetup(e.options), c.channels), 0) << c.name;
    std::vector<int16_t> pcm = d.DecodeAll(e.packets);
    // Stops here on a mismatch, since the comparison below indexes both vectors up to the source's
    // size. Even the 12-block cases give 9472 frames, enough for the 4096 of the peak search.
    ASSERT_EQ(pcm.size(), source.size()) << c.name;
    EXPECT_GE(SnrDb(source, pcm, source.size()), 30.0) << c.name;
    // Looks at the last channel, with a tolerance of one bin.
    double peak = PeakFrequency(pcm, c.channels, c.channels - 1, 0, 4096);
    EXPECT_NEAR(peak, 1000.0, 44100.0 / 4096) << c.name;
  }
}

TEST(CompactVorbisDecoderTest, FloorPostsLiftTheCurveWhereTheirValuesSay) {
  // Only bins 40..59 of the long blocks are coded, under a floor that is exactly flat there only
  // when the post values are reconstructed right; a 1 kHz sine lies in the middle of them.
  Encoder e;
  e.options.channels = 1;
  e.options.floorPosts = true;
  // Long blocks only; at 22050 / 1024 = 21.5 Hz per bin the sine falls near bin 46.
  e.flags.assign(30, 1);
  int32_t frames = static_cast<int32_t>(e.DecodedFrames());
  std::vector<float> source(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) source[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
  e.Encode(source, frames);
  Decoding d;
  ASSERT_EQ(d.Load(BuildSetup(e.options), 1), 0);
  EXPECT_EQ(d.setup.floors[0]->postCount, 4);
  EXPECT_EQ(d.setup.arenaUsed, static_cast<size_t>(d.measured));
  std::vector<int16_t> pcm = d.DecodeAll(e.packets);
  ASSERT_EQ(pcm.size(), source.size());
  // Away from the abrupt start and end.
  std::vector<float> middleSource(source.begin() + 4096, source.end() - 4096);
  std::vector<int16_t> middle(pcm.begin() + 4096, pcm.end() - 4096);
  EXPECT_GE(SnrDb(middleSource, middle, middle.size()), 30.0);
}

TEST(CompactVorbisDecoderTest, OutOfRangeValuesClampInsteadOfWrapping) {
  Encoder e;
  e.options.channels = 1;
  e.flags = {1, 1, 1, 1};
  int32_t frames = static_cast<int32_t>(e.DecodedFrames());
  // Peaks reach 1.6 times full scale, beyond what 16 bits can hold.
  std::vector<float> source = Sine(1, frames, 300.0, 1.6);
  e.Encode(source, frames);
  Decoding d;
  ASSERT_EQ(d.Load(BuildSetup(e.options), 1), 0);
  std::vector<int16_t> pcm = d.DecodeAll(e.packets);
  ASSERT_EQ(pcm.size(), source.size());
  int32_t checked = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    // The margin from 1.0 to 1.2 leaves room for coding error, so that only samples sure to be out
    // of range are checked. 1.2 is 39321 in 16-bit scale, which would wrap to -26215 instead of
    // stopping at 32767.
    if (source[i] > 1.2f) {
      EXPECT_EQ(pcm[i], 32767) << i;
      ++checked;
    } else if (source[i] < -1.2f) {
      EXPECT_EQ(pcm[i], -32768) << i;
      ++checked;
    }
  }
  // Makes sure the loop really met clipped samples and did not pass by checking none.
  EXPECT_GT(checked, 100);
}

// Packets the stock encoder makes at 44.1 kHz (block sizes 256 and 2048): our decoder gives the
// reference decoder's samples within 2 LSB, and the sine's frequency.
TEST(CompactVorbisDecoderTest, EncoderPacketsDecodeAsTheReferenceDecoderDoesThem) {
  for (int32_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<unsigned char> ogg = EncodeSine(channels, 44100, 44100, 1000.0f, 0.5f, {}, true);
    const std::vector<std::vector<unsigned char>> packets = OggPackets(ogg);
    ASSERT_GT(packets.size(), 4u);
    // Guards the read of byte 28, which holds both block sizes as exponents: the low half 8 for
    // 256, the high half 11 for 2048.
    ASSERT_GE(packets[0].size(), 30u);
    EXPECT_EQ(packets[0][28], 0xB8) << "block sizes 2^8 and 2^11";
    Decoding d;
    // Packets 0, 1 and 2 are the identification, comment and setup headers. Load takes the setup
    // alone and sets channels and rate itself; audio starts at packet 3.
    ASSERT_EQ(d.Load(packets[2], channels), 0);
    const std::vector<std::vector<unsigned char>> audio(packets.begin() + 3, packets.end());
    const std::vector<int16_t> ours = d.DecodeAll(audio);
    const std::vector<int16_t> reference = ReferenceDecode(packets, channels);
    // Either decoder may give more than the 44100 frames compared, so both are checked for at
    // least that many before the loop indexes them.
    ASSERT_GE(ours.size(), 44100u * channels);
    ASSERT_GE(reference.size(), 44100u * channels);
    int32_t worst = 0;
    for (size_t i = 0; i < 44100u * channels; ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
    EXPECT_LE(worst, 2);
    EXPECT_NEAR(PeakFrequency(ours, channels, channels - 1, 8192, 4096), 1000.0, 44100.0 / 4096);
  }
}

}  // namespace
