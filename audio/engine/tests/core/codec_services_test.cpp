/*
 * Checks what a CodecInstance does between its caller and the codec's callbacks. The first fixture
 * puts a fake codec with three sub-sounds behind the instance and looks at unit conversion,
 * read-ahead, memory reports and the answers for missing callbacks. The second runs the real Ogg
 * Vorbis codec over files in memory, from attaching the file through open, read and seek to
 * release. The fake's callbacks share one static object, which has to be reset before each test.
 */
#include "audio/engine/core/codec_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/codecs/ogg_vorbis_codec.h"
#include "audio/engine/codecs/riff_chunks.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_reader.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"

namespace {

// A codec that records the position it is asked for and answers from a table of three formats.
struct FakeCodec {
  // The callbacks are plain functions that get no pointer to the test, so they reach their records
  // through this single object.
  static FakeCodec& Get() {
    static FakeCodec codec;
    return codec;
  }
  WaveFormatRecord formats[3] = {};
  // Starts at a value that no seek in the tests expects, so a callback that was never reached
  // shows up as a mismatch.
  int32_t subsound = -9;
  uint32_t position = 0;
  uint32_t unit = 0;
  int resets = 0;

  static int32_t SetPosition(CodecState*, int32_t subsound, uint32_t position, uint32_t unit) {
    Get().subsound = subsound;
    Get().position = position;
    Get().unit = unit;
    return kAudioOk;
  }
  // Answers the same number for every unit, so a test can tell the codec's answer from one the
  // instance worked out itself.
  static int32_t GetPosition(CodecState*, uint32_t* out, uint32_t) {
    *out = 1234;
    return kAudioOk;
  }
  static int32_t Reset(CodecState*) {
    ++Get().resets;
    return kAudioOk;
  }
};

class CodecServicesTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    // The object outlives each test; assigning a fresh one clears the records and the reset count
    // of the test before.
    FakeCodec::Get() = FakeCodec();
    for (int i = 0; i < 3; ++i) {
      WaveFormatRecord& format = FakeCodec::Get().formats[i];
      format.format = 2;
      format.channels = 2;
      // The rates are 1000, 2000 and 3000 Hz and the lengths 4000, 8000 and 12000 bytes, so an
      // answer taken from the wrong sub-sound gives a different number.
      format.rate = 1000 * (i + 1);
      format.lengthBytes = 4000u * static_cast<uint32_t>(i + 1);
    }
    // Callbacks that are not set below stay null, which the tests of missing callbacks rely on.
    std::memset(static_cast<void*>(&descriptor_), 0, sizeof descriptor_);
    descriptor_.setPosition = FakeCodec::SetPosition;
    descriptor_.getPosition = FakeCodec::GetPosition;
    descriptor_.reset = FakeCodec::Reset;
    descriptor_.positionUnits = kAudioUnitSamples;
    ASSERT_EQ(registry_.CreateCodecInstance(&descriptor_, &instance_), kAudioOk);
    instance_->state.subsoundCount = 3;
    // The instance only points at the fake's table. The table is static, so it is still there when
    // TearDown releases the instance.
    instance_->state.waveFormats = FakeCodec::Get().formats;
  }
  void TearDown() override {
    // The instance goes first, with any file attached to it, then the readers; only after that
    // does the base fixture check the memory.
    CodecInstance::Release(instance_);
    AudioFileReader::DestroyAll();
    AudioMemoryTest::TearDown();
  }

  PluginRegistry registry_;
  CodecDescriptor descriptor_;
  CodecInstance* instance_ = nullptr;
};

TEST_F(CodecServicesTest, SeeksConvertIntoTheUnitTheCodecTakes) {
  // With three sub-sounds the valid indices are 0 to 2, so 3 is refused before any position is
  // converted.
  EXPECT_EQ(instance_->Seek(3, 0, kAudioUnitSamples), kAudioPastEnd);
  struct Case {
    uint32_t units;
    int32_t subsound;
    uint32_t position;
    uint32_t unit;
    int32_t expectedSubsound;
    uint32_t expectedPosition;
    uint32_t expectedUnit;
  };
  // At 2000 Hz, 500 ms are 1000 frames; at 4 bytes a frame, 400 bytes are 100 frames and 10 frames
  // are 40 bytes. The third row depends on the second: -1 means sub-sound 2 only because that was
  // sought just before, so the rows cannot be reordered freely.
  const Case cases[] = {
      {kAudioUnitSamples, 1, 500, kAudioUnitMilliseconds, 1, 1000, kAudioUnitSamples},   // 2000 Hz
      {kAudioUnitSamples, 2, 400, kAudioUnitSampleBytes, 2, 100, kAudioUnitSamples},     // 4 bytes a frame
      {kAudioUnitSamples, -1, 7, kAudioUnitSamples, 2, 7, kAudioUnitSamples},            // the last one sought
      {kAudioUnitSampleBytes, 0, 10, kAudioUnitSamples, 0, 40, kAudioUnitSampleBytes},
      {0x40, 0, 99, 0x40, 0, 99, 0x40},                                                   // its own unit
  };
  for (const Case& c : cases) {
    // The unit is changed in the instance's descriptor, since that is the one Seek consults.
    instance_->descriptor.positionUnits = c.units;
    ASSERT_EQ(instance_->Seek(c.subsound, c.position, c.unit), kAudioOk);
    EXPECT_EQ(FakeCodec::Get().subsound, c.expectedSubsound);
    EXPECT_EQ(FakeCodec::Get().position, c.expectedPosition) << c.position << " in unit " << c.unit;
    EXPECT_EQ(FakeCodec::Get().unit, c.expectedUnit);
  }
  instance_->descriptor.setPosition = nullptr;
  EXPECT_EQ(instance_->Seek(0, 0, kAudioUnitSamples), kAudioNotSupported);
}

TEST_F(CodecServicesTest, LengthAndPositionByUnit) {
  uint32_t value = 7;
  // Set directly, without a seek, so the length below must come from the second format: 2 * 4000 =
  // 8000 bytes.
  instance_->currentSubsound = 1;
  ASSERT_EQ(instance_->GetLength(&value, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(value, 8000u);
  // A failing length query also writes 0, so the 8000 of the call before does not survive in the
  // output.
  EXPECT_EQ(instance_->GetLength(&value, kAudioUnitSamples), kAudioNotSupported);
  EXPECT_EQ(value, 0u);
  // The codec has a position callback but takes samples only, so this is a refused unit. That has
  // a different code from the missing support reported for the length above.
  EXPECT_EQ(instance_->GetPosition(&value, kAudioUnitMilliseconds), kAudioUnsupported);
  ASSERT_EQ(instance_->GetPosition(&value, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(value, 1234u);
  // Without a file the byte position is 0; with one it counts from the audio data.
  ASSERT_EQ(instance_->GetPosition(&value, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(value, 0u);
  const std::vector<unsigned char> bytes(300, 1);
  MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), 300u);
  ASSERT_NE(file, nullptr);
  file->Init(nullptr, 0, 0);
  ASSERT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  // From here the file belongs to the instance: the test never releases it, and it goes when
  // TearDown releases the instance.
  instance_->AttachFile(file);
  instance_->dataOffset = 44;
  // The file stands at 100 and the audio data starts at 44, so the position reported is 100 - 44 =
  // 56.
  ASSERT_EQ(file->Seek(100, 0), kAudioOk);
  ASSERT_EQ(instance_->GetPosition(&value, kAudioUnitFileBytes), kAudioOk);
  EXPECT_EQ(value, 56u);
}

TEST_F(CodecServicesTest, ReadAheadHandsOutTheFileInOrderAndResetEmptiesIt) {
  std::vector<unsigned char> bytes(10000);
  // The factor 13 is odd, so the pattern repeats only after 256 bytes and neighbours always
  // differ; a byte lost or read twice shifts everything behind it.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13u);
  MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), 10000u);
  ASSERT_NE(file, nullptr);
  file->Init(nullptr, 0, 0);
  ASSERT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  instance_->AttachFile(file);
  instance_->readAheadSize = 777;
  // The buffer must come from the audio memory, because the instance frees it along with itself.
  instance_->readAhead =
      static_cast<unsigned char*>(GetAudioMemory().Allocate(777, __FILE__, __LINE__, 0, true));
  std::vector<unsigned char> out;
  unsigned char piece[1000];
  int32_t result = kAudioOk;
  // The sizes run 1, 4, 13, 40, 121, 364, 96, 289, 868 and so on, so reads fall both below and
  // above the 777 bytes of the read-ahead and end at varying places in it. The remainder keeps
  // every size at 997 or less, within the 1000 bytes of piece.
  for (uint32_t size = 1; result == kAudioOk; size = size * 3 % 997 + 1) {
    uint32_t got = 0;
    result = instance_->ReadFile(piece, size, &got);
    // The bytes are taken before the result is looked at, so a short last read that already
    // reports the end still counts.
    out.insert(out.end(), piece, piece + got);
  }
  EXPECT_EQ(result, kAudioEndOfData);
  EXPECT_EQ(out, bytes);
  ASSERT_EQ(instance_->ResetDecode(), kAudioOk);
  // Resetting must drop the buffered bytes as well as call the codec's reset once; otherwise later
  // reads would hand out data from before the reset.
  EXPECT_EQ(instance_->readAheadLevel, 0u);
  EXPECT_EQ(FakeCodec::Get().resets, 1);
  MemoryReport report;
  report.Init();
  instance_->ReportMemory(&report);
  EXPECT_EQ(report.Sum(kMemoryCategoryFiles, 0), sizeof(MemoryAudioFile));
  // Only a lower bound, as the instance may count its read-ahead buffer on top of its own size.
  EXPECT_GE(report.Sum(kMemoryCategoryCodecs, 0), sizeof(CodecInstance));
}

// The code for a missing callback depends on the call: the readiness query answers an invalid
// handle, the reset an unrecognised format. The same reset succeeds while its callback is still
// set.
TEST_F(CodecServicesTest, SingleCallbackForwardsAnswerForMissingCallbacks) {
  EXPECT_EQ(instance_->ForwardReset(), kAudioOk);
  EXPECT_EQ(instance_->ForwardIsReady(), kAudioInvalidHandle);
  instance_->descriptor.reset = nullptr;
  EXPECT_EQ(instance_->ForwardReset(), kAudioUnrecognisedFormat);
}

// The Ogg Vorbis codec reading its file through an AudioFile: plain and double-buffered.
class OggThroughAudioFileTest : public AudioMemoryTest {
 protected:
  void TearDown() override {
    AudioFileReader::DestroyAll();
    AudioMemoryTest::TearDown();
  }
};

// Takes every second value of interleaved stereo, from 0 for the first channel or 1 for the
// second, and gives the level as a share of full scale. At least two values must follow from, or
// the count divided by is zero.
double Rms(const std::vector<int16_t>& samples, size_t from) {
  double sum = 0;
  for (size_t i = from; i < samples.size(); i += 2) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>((samples.size() - from) / 2)) / 32768.0;
}

TEST_F(OggThroughAudioFileTest, ASineDecodesToItsLevelThroughEveryBufferPath) {
  const std::vector<unsigned char> bytes = EncodeSine(2, 44100, 44100, 440.0f, 0.5f);
  ASSERT_FALSE(bytes.empty());
  PluginRegistry registry;
  for (const bool buffered : {false, true}) {
    CodecInstance* instance = nullptr;
    ASSERT_EQ(registry.CreateCodecInstance(GetOggVorbisCodecDescriptor(), &instance), kAudioOk);
    MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(file, nullptr);
    file->Init(nullptr, 2048, 2048);
    ASSERT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
    // Buffering is switched on after the file is open and before the codec sees it, so every read
    // of the codec, including those in open, goes through the buffers.
    if (buffered) {
      ASSERT_EQ(file->EnableBuffering(4096, true), kAudioOk);
    }
    instance->AttachFile(file);
    // The codec's open is called directly, without a trial, so the file must already be attached.
    ASSERT_EQ(instance->descriptor.open(&instance->state, 0, nullptr), kAudioOk);
    const WaveFormatRecord& format = *instance->state.waveFormats;
    EXPECT_EQ(format.format, 2);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.lengthSamples, 44100u);
    std::vector<int16_t> samples;
    std::vector<unsigned char> buffer(8192);
    int32_t result = kAudioOk;
    // The bound ends the loop if the codec keeps answering success without reaching the end. The
    // 176400 bytes need at least 22 reads of 8192, far below it.
    for (int guard = 0; guard < 10000 && result == kAudioOk; ++guard) {
      uint32_t got = 0;
      result = instance->descriptor.read(&instance->state, buffer.data(), 8192, &got);
      const int16_t* values = reinterpret_cast<const int16_t*>(buffer.data());
      samples.insert(samples.end(), values, values + got / 2);
    }
    EXPECT_EQ(result, kAudioEndOfData);
    // 44100 frames of two channels are 88200 values; one more or less means the end was cut or
    // repeated.
    ASSERT_EQ(samples.size(), 88200u);
    // Channel 0 carries half the amplitude: RMS 0.25 / sqrt(2).
    EXPECT_NEAR(Rms(samples, 0), 0.25 / std::sqrt(2.0), 0.05 * 0.25 / std::sqrt(2.0));
    // The codec has just reported the end of its data, so this seek shows that it can go back from
    // there.
    ASSERT_EQ(instance->Seek(0, 22050, kAudioUnitSamples), kAudioOk);
    CodecInstance::Release(instance);
  }
}

// Puts an Ogg stream into the data chunk of a RIFF file with the given format tag and, if wanted,
// a sampler chunk holding one loop from 1000 to 2000.
std::vector<unsigned char> Wrapped(const std::vector<unsigned char>& ogg, uint16_t tag, bool withLoop) {
  std::vector<unsigned char> out;
  // RIFF stores numbers with the lowest byte first, so the bytes are shifted out in that order
  // whatever the host's own order is.
  auto word = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto text = [&out](const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(id[i]));
  };
  text("RIFF");
  // The overall size stays 0; the parser is given the file's length as its limit instead.
  word(0);
  text("WAVE");
  text("fmt ");
  word(16);
  out.push_back(static_cast<unsigned char>(tag));
  out.push_back(static_cast<unsigned char>(tag >> 8));
  // Two tag bytes and these 14 make up the 16 bytes announced for the chunk.
  for (int i = 0; i < 14; ++i) out.push_back(0);
  if (withLoop) {
    text("smpl");
    // Nine header words and six words for the loop are 15 * 4 = 60 bytes. The size must match, or
    // the parser would look for the data chunk in the wrong place.
    word(60);
    for (int i = 0; i < 7; ++i) word(0);
    word(1);  // one loop
    word(0);
    word(0);  // id
    word(0);  // type
    word(1000);
    word(2000);
    word(0);
    word(0);
  }
  text("data");
  word(static_cast<uint32_t>(ogg.size()));
  out.insert(out.end(), ogg.begin(), ogg.end());
  return out;
}

TEST_F(OggThroughAudioFileTest, AWrappedFileIsFoundByItsChunksAndKeepsItsLoop) {
  const std::vector<unsigned char> ogg = EncodeSine(1, 22050, 22050, 440.0f, 0.5f);
  PluginRegistry registry;
  // Both files differ in the tag alone, so the refusal of the second can only come from the tag.
  for (const uint16_t tag : {kOggWaveFormatTag, static_cast<uint16_t>(1)}) {
    const std::vector<unsigned char> bytes = Wrapped(ogg, tag, true);
    CodecInstance* instance = nullptr;
    ASSERT_EQ(registry.CreateCodecInstance(GetOggVorbisCodecDescriptor(), &instance), kAudioOk);
    MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Init(nullptr, 0, 0);
    ASSERT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
    instance->AttachFile(file);
    RiffChunks chunks;
    ASSERT_EQ(file->Seek(0, 0), kAudioOk);
    ASSERT_EQ(ParseRiffChunks(instance, file->Length(), &chunks), kAudioOk);
    EXPECT_EQ(chunks.chunkCount, 3);
    EXPECT_EQ(chunks.FormatTag(), tag);
    EXPECT_EQ(chunks.dataSize, ogg.size());
    // Nothing rewinds the file after the parse above, so the codec has to find its chunks by
    // itself from wherever the file stands.
    const int32_t opened = instance->descriptor.open(&instance->state, 0, nullptr);
    if (tag == kOggWaveFormatTag) {
      ASSERT_EQ(opened, kAudioOk);
      EXPECT_EQ(instance->state.waveFormats->lengthSamples, 22050u);
      EXPECT_EQ(instance->state.waveFormats->loopStart, 1000u);
      // The loop end is passed on exactly as the chunk holds it, with nothing added.
      EXPECT_EQ(instance->state.waveFormats->loopEnd, 2000u);
    } else {
      EXPECT_EQ(opened, kAudioUnsupported);
    }
    CodecInstance::Release(instance);
  }
}

}  // namespace
