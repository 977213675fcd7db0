/*
 * Builds an encoded stereo Vorbis stream in memory, with a two-byte length before each packet and
 * 16 unrelated bytes before the whole, and checks that the codec decodes it and seeks in it. The
 * fixture puts the setup header in the shared cache under one key, fills a codec record by hand
 * instead of going through Open, and leaves AttachSetup to the tests. Reads and seeks then go
 * through the callbacks of an in-memory file, whose position carries over from one call to the
 * next. A complete decode from frame zero is the reference that the seeks are compared with.
 */
#include "audio/engine/codecs/vorbis/embedded_vorbis_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/engine/codecs/vorbis/vorbis_setup_cache.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/vorbis_packet_writer.h"

namespace {

// Backs the codec's file callbacks with a byte vector. A read near the end is cut short but still
// returns kAudioOk, so the caller learns of the end from the count alone.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  uint32_t position = 0;
  static int32_t Read(void* file, void* buffer, uint32_t wanted, uint32_t* read) {
    auto* f = static_cast<MemoryFile*>(file);
    // Seek accepts any position, so one past the end has to leave zero bytes here; a plain
    // unsigned subtraction would wrap to a huge count.
    uint32_t left = f->position < f->bytes.size() ? static_cast<uint32_t>(f->bytes.size()) - f->position : 0;
    uint32_t n = std::min(left, wanted);
    if (n) std::memcpy(buffer, f->bytes.data() + f->position, n);
    f->position += n;
    *read = n;
    return kAudioOk;
  }
  static int32_t Seek(void* file, uint32_t position) {
    static_cast<MemoryFile*>(file)->position = position;
    return kAudioOk;
  }
};

constexpr uint32_t kKey = 0x51;

class EmbeddedVorbisCodecTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    encoder.options.channels = 2;
    // Packets 3, 10, 17, 24, 31 and 38 are short blocks, so the stream changes block size in both
    // directions.
    for (int32_t i = 0; i < 40; ++i) encoder.flags.push_back(i % 7 == 3 ? 0 : 1);
    int32_t frames = static_cast<int32_t>(encoder.DecodedFrames());
    std::vector<float> source(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
      source[2 * i] = 0.4f * std::sin(i * 0.05f);
      source[2 * i + 1] = 0.3f * std::sin(i * 0.021f);
    }
    encoder.Encode(source, frames);
    setupHeader = vorbis_test::BuildSetup(encoder.options);
    ASSERT_EQ(VorbisSetupCache::Acquire(2, 44100, kKey, setupHeader.data(), static_cast<uint32_t>(setupHeader.size())),
              kAudioOk);
    // 16 bytes of something else before the data, 2-byte length prefixes.
    file.bytes.assign(16, 0xEE);
    int64_t count = 0;
    int32_t previous = 0;
    for (size_t p = 0; p < encoder.packets.size(); ++p) {
      int32_t block = encoder.flags[p] ? 2048 : 256;
      // Two neighbouring blocks yield a quarter of their summed sizes, and the first packet yields
      // nothing: 1024 frames for long after long, 576 where short and long meet. Over the 40
      // packets this adds up to 34560.
      if (p > 0) count += (block + previous) / 4;
      previous = block;
      // Entries are made at packets 8, 16, 24 and 32. Each pairs the offset of the packet's length
      // prefix, counted from the data start, with the first frame that comes out when decoding
      // begins there, as that packet only primes the overlap. For packet 8 the frame is 7296.
      if (p > 0 && p % 8 == 0)
        seekTable.push_back({static_cast<uint32_t>(count), static_cast<uint32_t>(file.bytes.size() - 16)});
      const auto& packet = encoder.packets[p];
      file.bytes.push_back(static_cast<unsigned char>(packet.size() & 0xFF));
      file.bytes.push_back(static_cast<unsigned char>(packet.size() >> 8));
      file.bytes.insert(file.bytes.end(), packet.begin(), packet.end());
    }
    record = std::make_unique<EmbeddedVorbisCodecRecord>();
    state = &record->instance.state;
    state->fileHandle = &file;
    state->readFile = MemoryFile::Read;
    state->seekFile = MemoryFile::Seek;
    record->fields.prefixBytes = 2;
    record->fields.headerBytes = 2;
    record->fields.dataStart = 16;
  }
  void TearDown() override {
    // The state lies inside the record, so the codec is closed before the record goes; the cached
    // setup is given back after both.
    EmbeddedVorbisCodec::Close(state);
    record.reset();
    EXPECT_EQ(VorbisSetupCache::Release(kKey), kAudioOk);
    AudioMemoryTest::TearDown();
  }
  void Attach(uint32_t step) {
    ASSERT_EQ(EmbeddedVorbisCodec::AttachSetup(record.get(), 2, 44100, kKey, seekTable.data(),
                                               static_cast<uint32_t>(seekTable.size()), step),
              kAudioOk);
  }
  // Collects samples until a read fails or gives nothing. A stereo 16-bit frame takes four bytes
  // and got counts bytes, hence got / 2 samples. The failing result is dropped, so callers notice
  // an early stop by the size.
  std::vector<int16_t> ReadAll(uint32_t chunkFrames) {
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(chunkFrames * 2);
    for (;;) {
      uint32_t got = 0;
      int32_t result = EmbeddedVorbisCodec::Read(state, chunk.data(), chunkFrames * 4, &got);
      out.insert(out.end(), chunk.begin(), chunk.begin() + got / 2);
      if (result != kAudioOk || got == 0) break;
    }
    return out;
  }

  vorbis_test::Encoder encoder;
  std::vector<unsigned char> setupHeader;
  MemoryFile file;
  std::vector<EmbeddedVorbisSeekEntry> seekTable;
  std::unique_ptr<EmbeddedVorbisCodecRecord> record;
  CodecState* state = nullptr;
};

TEST_F(EmbeddedVorbisCodecTest, SeekingLandsExactlyWhereDecodingFromTheStartWould) {
  Attach(4096);
  ASSERT_EQ(EmbeddedVorbisCodec::SetPosition(state, 0, 0, kAudioUnitSamples), kAudioOk);
  std::vector<int16_t> whole = ReadAll(700);
  ASSERT_EQ(whole.size(), static_cast<size_t>(encoder.DecodedFrames()) * 2);
  // Frames up to 4096 lie before the first table entry at 7296, 9000 and 20000 lie between
  // entries, and 30000 lies after the last entry at 28288.
  for (uint32_t frame : {1u, 100u, 575u, 1000u, 4095u, 4096u, 9000u, 20000u, 30000u}) {
    ASSERT_LT(frame, whole.size() / 2);
    ASSERT_EQ(EmbeddedVorbisCodec::SetPosition(state, 0, frame, kAudioUnitSamples), kAudioOk) << frame;
    EXPECT_EQ(record->fields.position, frame);
    std::vector<int16_t> rest = ReadAll(333);
    ASSERT_EQ(rest.size(), whole.size() - frame * 2) << frame;
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + frame * 2)) << frame;
  }
  // Past the end: the position stops at the last frame there is.
  ASSERT_EQ(EmbeddedVorbisCodec::SetPosition(state, 0, 1u << 30, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(record->fields.position, whole.size() / 2);
}

TEST_F(EmbeddedVorbisCodecTest, FrameZeroStartsAtTheDataStartWithoutTheSeekTable) {
  Attach(4096);
  // Straight from the data start, without any positioning.
  file.position = 16;
  std::vector<int16_t> whole = ReadAll(1000);
  ASSERT_EQ(whole.size(), static_cast<size_t>(encoder.DecodedFrames()) * 2);
  // Entries that would lead anywhere but the data start.
  for (EmbeddedVorbisSeekEntry& e : seekTable) e.offset = 7;
  ASSERT_EQ(EmbeddedVorbisCodec::SetPosition(state, 0, 0, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(ReadAll(1000), whole);
}

TEST_F(EmbeddedVorbisCodecTest, BadStreamsAndTablesAreRefused) {
  EXPECT_EQ(EmbeddedVorbisCodec::AttachSetup(record.get(), 2, 44100, kKey, seekTable.data(), 3, 0),
            kAudioInvalidArgument);
  EXPECT_EQ(EmbeddedVorbisCodec::AttachSetup(record.get(), 2, 44100, 0xBAD, nullptr, 0, 0), kAudioInternal);
  Attach(4096);
  // A seek far past the table's last entry uses the last entry.
  ASSERT_EQ(EmbeddedVorbisCodec::SetPosition(state, 0, 900000, kAudioUnitSamples), kAudioOk);
  // A packet longer than the scratch area is corrupt data.
  file.bytes[16] = 0x01;
  file.bytes[17] = 0x18;  // 6145
  ASSERT_EQ(EmbeddedVorbisCodec::AttachSetup(record.get(), 2, 44100, kKey, nullptr, 0, 0), kAudioOk);
  // The seek above moved the file, so the file and the record's own position, which counts from
  // the data start, both go back to the first packet.
  file.position = 16;
  record->fields.filePosition = 0;
  std::vector<int16_t> buffer(4096);
  // Starts nonzero so that the zero expected below can only have been written by Read.
  uint32_t got = 7;
  EXPECT_EQ(EmbeddedVorbisCodec::Read(state, buffer.data(), 4096, &got), kAudioInternal);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(EmbeddedVorbisCodec::Open(state, 0, nullptr), kAudioUnsupported);
  const CodecDescriptor* d = EmbeddedVorbisCodec::GetDescriptor();
  EXPECT_EQ(d->positionUnits, kAudioUnitSamples);
  EXPECT_EQ(d->soundType, kEmbeddedVorbisSoundType);
  EXPECT_EQ(d->getLength, nullptr);
}

TEST_F(EmbeddedVorbisCodecTest, TheDecoderBlockHoldsItsHeaderTablesAndChannelBlocks) {
  for (int32_t n : {1, 2, 6}) {
    // The struct and two pointers per channel, rounded up to 16 bytes: a sum of 72 would become
    // 80. Each channel then adds 6144 bytes, 2048 for the overlap and the other 4096 from pcm on.
    size_t head = (sizeof(CompactVorbisDecoder) + 2 * n * sizeof(float*) + 15) / 16 * 16;
    EXPECT_EQ(EmbeddedVorbisCodec::DecoderBlockBytes(n), head + n * 6144u);
  }
  Attach(4096);
  CompactVorbisDecoder* d = record->fields.decoder;
  for (int32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d->overlap[c]) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(d->pcm[c]) - reinterpret_cast<unsigned char*>(d->overlap[c]), 2048);
  }
  EXPECT_EQ(reinterpret_cast<unsigned char*>(d->overlap[1]) - reinterpret_cast<unsigned char*>(d->overlap[0]), 6144);
}

}  // namespace
