/*
 * Builds small AIFF and AIFF-C files in memory and checks what the codec makes of them. AiffRecipe
 * lays out the chunks through big-endian writers, the ramp functions give the samples and the
 * bytes expected back, and libsndfile reads the same bytes through callbacks as an independent
 * reference. Cases the recipe cannot describe are made by overwriting or cutting bytes of a built
 * file; some of those offsets count back from its end and so depend on the chunk order in Build.
 * The last test goes through a whole engine.
 */
#include "audio/engine/codecs/aiff_codec.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Numbers in the file stand most significant byte first, whatever the machine's own order.
void Put32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}
void Put16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}
// Byte by byte: GCC 12 misreads a range insert of a literal's four bytes as an overflow.
void PutTag(Bytes& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

// A whole-number rate in the 80-bit extended form: the mantissa's top bit is the integer bit.
void PutRate(Bytes& out, uint32_t rate) {
  // The rate is shifted until its highest set bit is on top, and the exponent drops by one for
  // each shift. 44100 is 0xAC44: 16 shifts give the mantissa 0xAC440000 and exponent 15, stored as
  // 16383 + 15 = 0x400E. The rate must not be 0, as no bit would then reach the top and end the
  // loop.
  int exponent = 31;
  while ((rate & 0x80000000u) == 0) {
    rate <<= 1;
    --exponent;
  }
  Put16(out, static_cast<uint32_t>(16383 + exponent));
  Put32(out, rate);
  Put32(out, 0);
}

// The parts of a test file; the data is written as it stands.
struct AiffRecipe {
  bool compressed = false;
  const char* compression = "NONE";
  int channels = 1;
  int bits = 16;
  uint32_t rate = 44100;
  Bytes data;
  bool soundFirst = false;
  uint32_t soundOffset = 0;
  // An AIFF-C "COMM" chunk that ends after the compression type (22 bytes) or one holding the
  // usual name text.
  bool shortCompressedCommon = false;

  Bytes Build() const {
    Bytes common;
    Put16(common, static_cast<uint32_t>(channels));
    // Rounded up to whole bytes: 12 bits take 2. With 0 channels the frame is 0 bytes long, and
    // the frame count is set to 0 instead of dividing by it.
    const uint32_t frameBytes = static_cast<uint32_t>(channels * ((bits + 7) / 8));
    Put32(common, frameBytes == 0 ? 0 : static_cast<uint32_t>(data.size()) / frameBytes);
    Put16(common, static_cast<uint32_t>(bits));
    PutRate(common, rate);
    if (compressed) {
      // The fields so far are 2 + 4 + 2 + 10 = 18 bytes; the type makes 22, the name text 38.
      PutTag(common, compression);
      if (!shortCompressedCommon) {
        // A length byte of 14, the 14 characters, and the literal's own terminator as the pad to
        // an even 16 bytes.
        const char name[] = "\x0Enot compressed";
        common.insert(common.end(), name, name + 16);
      }
    }
    Bytes chunks;
    auto chunk = [&chunks](const char* tag, const Bytes& body) {
      PutTag(chunks, tag);
      Put32(chunks, static_cast<uint32_t>(body.size()));
      chunks.insert(chunks.end(), body.begin(), body.end());
      // The size field leaves the pad byte out: a body of 5 bytes is written with size 5 and takes
      // 6, so the next chunk starts at an even place.
      if (body.size() % 2 != 0) chunks.push_back(0);
    };
    Bytes sound;
    Put32(sound, soundOffset);
    Put32(sound, 0);
    sound.insert(sound.end(), soundOffset, 0xEE);
    sound.insert(sound.end(), data.begin(), data.end());
    if (compressed) {
      Bytes version;
      Put32(version, 0xA2805140u);
      chunk("FVER", version);
    }
    if (soundFirst) chunk("SSND", sound);
    chunk("COMM", common);
    if (!soundFirst) chunk("SSND", sound);
    Bytes file;
    PutTag(file, "FORM");
    // The FORM size counts the 4-byte form type and the chunks, not its own 8-byte header.
    Put32(file, static_cast<uint32_t>(chunks.size() + 4));
    PutTag(file, compressed ? "AIFC" : "AIFF");
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
  }
};

// count samples of bytesPerSample bytes each, most significant byte first, with recognisable values.
Bytes BigEndianRamp(int count, int bytesPerSample) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    // The first two values are 0x81020304 and 0x02040608, so both signs occur. A 16-bit sample
    // keeps the top bytes, 81 02 and 02 04, and their unequal bytes show up a wrong order.
    const uint32_t value = 0x01020304u * static_cast<uint32_t>(i + 1) ^ (i % 2 == 0 ? 0x80000000u : 0u);
    for (int b = 0; b < bytesPerSample; ++b) out.push_back(static_cast<unsigned char>(value >> (24 - 8 * b)));
  }
  return out;
}

// The same samples with every value's bytes in the other order.
Bytes Reversed(const Bytes& in, int bytesPerSample) {
  Bytes out(in.size());
  // Turns whole samples; doing it twice gives them back, so it serves both to make "sowt" data and
  // to give the expected output.
  for (size_t i = 0; i + bytesPerSample <= in.size(); i += bytesPerSample)
    for (int b = 0; b < bytesPerSample; ++b) out[i + b] = in[i + bytesPerSample - 1 - b];
  return out;
}

// The signed value of one little-endian sample, as the engine delivers it.
int32_t LittleEndianSample(const unsigned char* bytes, int size) {
  uint32_t value = 0;
  for (int b = size - 1; b >= 0; --b) value = value << 8 | bytes[b];
  // Moving the sample to the top and back spreads its sign: the bytes 02 81 read as 0x8102, become
  // 0x81020000 and come back as -32510.
  const int shift = 32 - 8 * size;
  return static_cast<int32_t>(value << shift) >> shift;
}

// libsndfile reading the bytes from memory: every sample as a left-justified 32-bit integer.
struct MemoryFile {
  const Bytes* bytes;
  sf_count_t at = 0;
};
sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size()); }
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  MemoryFile* file = static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(file->bytes->size());
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->at : size;
  file->at = base + offset;
  return file->at;
}
sf_count_t Read(void* out, sf_count_t count, void* user) {
  MemoryFile* file = static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(file->bytes->size());
  // At or past the end this gives 0 bytes, and a read near the end is cut to what is left, as with
  // a file on disk.
  const sf_count_t n = file->at >= size ? 0 : std::min(count, size - file->at);
  if (n > 0) std::memcpy(out, file->bytes->data() + file->at, static_cast<size_t>(n));
  file->at += n;
  return n;
}
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

std::vector<int32_t> ReferenceSamples(const Bytes& bytes, int* channels, int* rate) {
  // libsndfile keeps the address of this object for its callbacks, so it must live until sf_close.
  MemoryFile file{&bytes};
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  SNDFILE* handle = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (handle == nullptr) return {};
  std::vector<int32_t> samples(static_cast<size_t>(info.frames * info.channels));
  // Cut to the samples that really came, so a short read shows in the size the caller checks.
  samples.resize(static_cast<size_t>(sf_read_int(handle, samples.data(), static_cast<sf_count_t>(samples.size()))));
  *channels = info.channels;
  *rate = info.samplerate;
  sf_close(handle);
  return samples;
}

// The base fixture checks after each test that audio memory is back to zero bytes, so codecs,
// sounds and engines must be gone by then.
class AiffCodecTest : public AudioMemoryTest {};

TEST_F(AiffCodecTest, TheExtendedFloatReadsRatesAndItsSpecialExponents) {
  const unsigned char rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadExtendedFloat(rate44100), 44100.0);
  // 0x3FFE is 16382, one below the bias of 16383, so this is 1.0 times 2 to the power -1.
  const unsigned char half[10] = {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadExtendedFloat(half), 0.5);
  // The top bit is the sign; the exponent 0x4000 is one above the bias, so the size is 1.0 times
  // 2.
  const unsigned char negative[10] = {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadExtendedFloat(negative), -2.0);
  const unsigned char zero[10] = {};
  EXPECT_EQ(ReadExtendedFloat(zero), 0.0);
  // The largest exponent marks infinity in this format; the reader is to answer 0.0 for it.
  const unsigned char infinite[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadExtendedFloat(infinite), 0.0);
}

// Big-endian AIFF and AIFF-C data of every sample size delivered little-endian, value for value
// what an independent reader of the format gives; "sowt" data is delivered as it is stored.
TEST_F(AiffCodecTest, EverySampleSizeDecodesToTheReferenceReadersValues) {
  struct Case {
    bool compressed;
    const char* compression;
    int bits;
    int channels;
  };
  const Case cases[] = {{false, "NONE", 8, 1},  {false, "NONE", 16, 2}, {false, "NONE", 24, 1}, {false, "NONE", 32, 2},
                        {true, "NONE", 16, 1},  {true, "twos", 24, 2},  {true, "sowt", 16, 2},  {true, "sowt", 24, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.compression) + " " + std::to_string(c.bits) + " bits");
    const int size = c.bits / 8;
    const bool little = std::strcmp(c.compression, "sowt") == 0;
    const Bytes bigEndian = BigEndianRamp(24 * c.channels, size);
    AiffRecipe recipe;
    recipe.compressed = c.compressed;
    recipe.compression = c.compression;
    recipe.bits = c.bits;
    recipe.channels = c.channels;
    recipe.rate = 22050;
    recipe.data = little ? Reversed(bigEndian, size) : bigEndian;
    const Bytes file = recipe.Build();

    CodecOnBytes codec(GetAiffCodecDescriptor(), file);
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec.Format().rate, 22050);
    EXPECT_EQ(codec.Format().channels, c.channels);
    // This needs the PCM format constants to be consecutive by sample size: 3 bytes give
    // kSampleFormatPcm8 + 2.
    EXPECT_EQ(codec.Format().format, kSampleFormatPcm8 + size - 1);
    EXPECT_EQ(codec.Format().lengthSamples, 24u);
    EXPECT_EQ(codec.Format().blockAlign, static_cast<uint32_t>(c.channels * size));
    const Bytes delivered = codec.ReadAll(static_cast<uint32_t>(size * c.channels * 5));
    ASSERT_EQ(delivered.size(), bigEndian.size());
    EXPECT_EQ(delivered, Reversed(bigEndian, size)) << "little-endian whatever the stored order";

    int channels = 0, rate = 0;
    const std::vector<int32_t> reference = ReferenceSamples(file, &channels, &rate);
    ASSERT_EQ(reference.size(), static_cast<size_t>(24 * c.channels));
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(rate, 22050);
    for (size_t i = 0; i < reference.size(); ++i) {
      const int32_t engine = LittleEndianSample(&delivered[i * size], size);
      // The reference is left-justified in 32 bits: a 16-bit -32510 must match it after
      // multiplying by 65536. The product is formed in 64 bits, where it cannot overflow.
      ASSERT_EQ(static_cast<int64_t>(engine) * (int64_t{1} << (32 - c.bits)), reference[i]) << i;
    }
  }
}

TEST_F(AiffCodecTest, ChunkOrderShortCompressedHeadersAndTheSoundOffset) {
  const Bytes samples = BigEndianRamp(8, 2);
  const Bytes expected = Reversed(samples, 2);
  {
    AiffRecipe recipe;
    recipe.data = samples;
    // The codec meets the samples before it knows their size or channels, so it has to keep their
    // place until COMM is read.
    recipe.soundFirst = true;
    recipe.rate = 44100;
    const Bytes file = recipe.Build();
    CodecOnBytes codec(GetAiffCodecDescriptor(), file);
    ASSERT_EQ(codec.Open(), kAudioOk) << "sound data before the format";
    EXPECT_EQ(codec.Format().rate, 44100);
    EXPECT_EQ(codec.ReadAll(), expected);
  }
  {
    AiffRecipe recipe;
    recipe.compressed = true;
    recipe.shortCompressedCommon = true;
    recipe.data = samples;
    const Bytes file = recipe.Build();
    CodecOnBytes codec(GetAiffCodecDescriptor(), file);
    ASSERT_EQ(codec.Open(), kAudioOk) << "a 22-byte AIFF-C format chunk is complete";
    EXPECT_EQ(codec.ReadAll(), expected);
  }
  {
    AiffRecipe recipe;
    recipe.data = samples;
    // The chunk body holds 8 + 8 + 16 bytes; counting the 8 filler bytes as sound would give 12
    // samples instead of 8.
    recipe.soundOffset = 8;
    const Bytes file = recipe.Build();
    CodecOnBytes codec(GetAiffCodecDescriptor(), file);
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec.Format().lengthSamples, 8u) << "the offset's bytes are not sound";
    EXPECT_EQ(codec.ReadAll(), expected) << "the eight bytes the offset names are passed over";
  }
}

TEST_F(AiffCodecTest, ReadsKeepWholeSamplesAndPositionsCountFrames) {
  AiffRecipe recipe;
  recipe.bits = 24;
  recipe.channels = 2;
  const Bytes samples = BigEndianRamp(20, 3);
  recipe.data = samples;
  const Bytes file = recipe.Build();
    CodecOnBytes codec(GetAiffCodecDescriptor(), file);
  ASSERT_EQ(codec.Open(), kAudioOk);
  unsigned char buffer[16] = {};
  uint32_t got = 0;
  // 10 bytes hold three 3-byte samples and a rest, so 9 come: one and a half frames.
  ASSERT_EQ(codec->descriptor.read(&codec->state, buffer, 10, &got), kAudioOk);
  EXPECT_EQ(got, 9u) << "a 24-bit read takes whole samples";
  const Bytes expected = Reversed(samples, 3);
  EXPECT_EQ(Bytes(buffer, buffer + 9), Bytes(expected.begin(), expected.begin() + 9));
  // The position counts frames of 2 * 3 = 6 bytes, so frame 3 starts at byte 18, although the last
  // read ended inside a frame.
  ASSERT_EQ(codec->descriptor.setPosition(&codec->state, 0, 3, kAudioUnitSamples), kAudioOk);
  ASSERT_EQ(codec->descriptor.read(&codec->state, buffer, 6, &got), kAudioOk);
  ASSERT_EQ(got, 6u);
  EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(expected.begin() + 18, expected.begin() + 24)) << "frame 3 of two channels";
}

TEST_F(AiffCodecTest, FilesItCannotPlayAreRefusedWithTheirReasons) {
  AiffRecipe good;
  good.data = BigEndianRamp(4, 2);
  struct Case {
    const char* what;
    Bytes file;
    int32_t result;
  };
  std::vector<Case> cases;
  Bytes notForm = good.Build();
  std::memcpy(notForm.data(), "RIFF", 4);
  cases.push_back({"another container", notForm, kAudioUnsupported});
  Bytes otherType = good.Build();
  std::memcpy(otherType.data() + 8, "WAVE", 4);
  cases.push_back({"another form type", otherType, kAudioUnsupported});
  AiffRecipe twelveBits = good;
  twelveBits.bits = 12;
  cases.push_back({"12-bit samples", twelveBits.Build(), kAudioUnsupported});
  AiffRecipe compressed = good;
  compressed.compressed = true;
  compressed.compression = "ulaw";
  cases.push_back({"a compression type", compressed.Build(), kAudioUnsupported});
  AiffRecipe silent = good;
  silent.channels = 0;
  cases.push_back({"no channels", silent.Build(), kAudioInvalidArgument});
  Bytes noSound = good.Build();
  // SSND is the last chunk: 8 bytes of header, 8 of offset and block size, then the data. Renaming
  // its tag keeps the chunk layout whole but leaves no sound chunk to find.
  const size_t sound = noSound.size() - (8 + 8 + good.data.size());
  std::memcpy(noSound.data() + sound, "APPL", 4);
  cases.push_back({"no sound data", noSound, kAudioReadFailed});
  AiffRecipe cut = good;
  cut.compressed = true;
  cut.soundFirst = true;
  Bytes cutShort = cut.Build();
  // COMM is last here with a 38-byte body; without the final 20 bytes 18 are left, which end just
  // before the compression type.
  cutShort.erase(cutShort.end() - 20, cutShort.end());
  cases.push_back({"an AIFF-C format chunk cut short by the file's end", cutShort, kAudioEndOfData});
  Bytes hugeRate = good.Build();
  // In a plain AIFF the rate is the last 10 bytes of COMM, right before SSND. The exponent 0x4040
  // is 65 above the bias, so the rate is more than 2 to the power 65.
  const size_t rateAt = hugeRate.size() - (8 + 8 + good.data.size()) - 10;
  hugeRate[rateAt] = 0x40;
  hugeRate[rateAt + 1] = 0x40;
  cases.push_back({"a rate beyond 32 bits", hugeRate, kAudioUnsupported});
  for (const Case& c : cases) {
    CodecOnBytes codec(GetAiffCodecDescriptor(), c.file);
    EXPECT_EQ(codec.Open(), c.result) << c.what;
    // A refusal must leave no format behind, whichever step refused.
    EXPECT_EQ(codec->state.waveFormats, nullptr) << c.what;
    EXPECT_EQ(codec->ownedFormat, nullptr) << c.what;
  }
}

TEST_F(AiffCodecTest, ASoundChunkClaimingMoreThanTheFileIsSizedByTheFile) {
  AiffRecipe recipe;
  recipe.data = BigEndianRamp(6, 2);
  Bytes file = recipe.Build();
  const size_t sizeAt = file.size() - (8 + 8 + recipe.data.size()) + 4;
  // The chunk size becomes 0x7F000014 instead of 0x14; the 12 data bytes really there decide the
  // length.
  file[sizeAt] = 0x7F;
  CodecOnBytes codec(GetAiffCodecDescriptor(), file);
  ASSERT_EQ(codec.Open(), kAudioOk);
  EXPECT_EQ(codec.Format().lengthBytes, 12u);
  EXPECT_EQ(codec.Format().lengthSamples, 6u);
}

TEST_F(AiffCodecTest, AFailedAllocationRefusesTheFile) {
  AiffRecipe recipe;
  recipe.data = BigEndianRamp(4, 2);
  const Bytes file = recipe.Build();
  TestHeap::Get().Install();
  CodecOnBytes codec(GetAiffCodecDescriptor(), file);
  // Allocations are numbered from 0, so the count so far names the next request, the first one
  // made from here on.
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  EXPECT_EQ(codec.Open(), kAudioOutOfMemory);
  EXPECT_EQ(codec->state.waveFormats, nullptr);
  EXPECT_EQ(codec->ownedFormat, nullptr);
}

// The engine asks its codecs in turn: an AIFF file in memory becomes a sound of its format.
TEST_F(AiffCodecTest, TheEngineMakesSoundsOfAiffFiles) {
  AudioEngine* engine = nullptr;
  ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
  ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
  ASSERT_EQ(engine->Init(8, 0, nullptr), kAudioOk);
  AiffRecipe recipe;
  recipe.channels = 2;
  recipe.rate = 32000;
  recipe.data = BigEndianRamp(200, 2);
  const Bytes file = recipe.Build();
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(file.size());
  SoundResource* sound = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(file.data(), kSoundOpenMemory, &info, &sound), kAudioOk);
  uint32_t frames = 0;
  EXPECT_EQ(sound->GetLength(&frames, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(frames, 100u);
  int32_t kind = 0, format = 0, channels = 0, bits = 0;
  ASSERT_EQ(sound->GetFormat(&kind, &format, &channels, &bits), kAudioOk);
  EXPECT_EQ(kind, static_cast<int32_t>(kCodecKindAiff));
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(bits, 16);
  // The sound goes before its engine, and both before the fixture checks the memory.
  EXPECT_EQ(sound->Release(), kAudioOk);
  EXPECT_EQ(engine->Release(), kAudioOk);
}

}  // namespace
