/*
 * Runs the WAV writer output into a temporary folder, reads the finished file back and checks it
 * byte by byte. Record takes one output through init, start, a number of updates, stop and close,
 * while PatternMix supplies a running byte pattern as the mix. The file is a 68-byte header
 * followed by the samples, and the tests read header values at fixed offsets with Word and Half.
 * The later tests call the descriptor themselves to reach refused formats, files that cannot be
 * opened, failed mixes and failed allocations.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/wav_writer_output.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/output/output_test_support.h"

namespace {

// Reads a little-endian 32-bit value. The top byte is widened to unsigned before its shift,
// because 0x80 or more shifted by 24 does not fit a signed int. The index is not checked, so at +
// 3 must lie inside the file.
uint32_t Word(const std::vector<uint8_t>& file, size_t at) {
  return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}
uint32_t Half(const std::vector<uint8_t>& file, size_t at) { return file[at] | file[at + 1] << 8; }

// Gives each test a folder of its own, removed with all its content afterwards.
class WavWriterTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/wav_writer_XXXXXX";
    root_ = mkdtemp(pattern);
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    AudioMemoryTest::TearDown();
  }
  // Returns an empty vector when the file cannot be opened, which shows up as a wrong size in the
  // tests.
  std::vector<uint8_t> Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs init, start, updates blocks of L frames, stop and close; returns the file.
  std::vector<uint8_t> Record(int32_t format, int32_t channels, int32_t rate, uint32_t length, uint32_t updates,
                              uint32_t blockBytes) {
    // The path is the same for each call, so a second recording in one test replaces the first
    // file; the returned bytes are the copy to keep.
    const std::string path = root_ + "/out.wav";
    TestOutput output(GetWavWriterOutputDescriptor());
    const OutputDescriptor& d = output.descriptor();
    // init takes rate and format by pointer, hence the local copies.
    int32_t r = rate, f = format;
    EXPECT_EQ(d.init(output.state(), 0, 0, &r, channels, &f, length, 4, const_cast<char*>(path.c_str())), kAudioOk);
    EXPECT_EQ(d.start(output.state()), kAudioOk);
    void* handle = nullptr;
    // The handle is expected to be non-null between start and stop and null again after stop,
    // which ties it to the open file.
    EXPECT_EQ(d.getHandle(output.state(), &handle), kAudioOk);
    EXPECT_NE(handle, nullptr);
    // Must equal length times the frame size, or the pattern would not fill the block exactly.
    PatternMix::Get().bytesPerCall = blockBytes;
    for (uint32_t i = 0; i < updates; ++i) EXPECT_EQ(d.update(output.state()), kAudioOk);
    EXPECT_EQ(PatternMix::Get().lastFrames, length);
    EXPECT_EQ(d.stop(output.state()), kAudioOk);
    EXPECT_EQ(d.getHandle(output.state(), &handle), kAudioOk);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(d.close(output.state()), kAudioOk);
    // Read only after stop and close, when the sizes in the header and the last samples have been
    // written.
    return Read(path);
  }
  std::string root_;
};

// 96 blocks of 1000 frames are 96000 frames, two seconds at 48000 Hz. At 4 bytes a frame that
// makes 384000 data bytes, and 384068 with the header.
TEST_F(WavWriterTest, TwoSecondsOfStereoPcm16) {
  const std::vector<uint8_t> file = Record(kSampleFormatPcm16, 2, 48000, 1000, 96, 4000);
  ASSERT_EQ(file.size(), 384068u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8-byte chunk header: 384068 - 8.
  EXPECT_EQ(Word(file, 4), 384060u);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  // The format chunk is 40 bytes long even for plain PCM. It starts at 20, so "data" stands at 60,
  // its size at 64 and the first sample at 68.
  EXPECT_EQ(Word(file, 16), 40u);
  EXPECT_EQ(Half(file, 20), 1u);
  EXPECT_EQ(Half(file, 22), 2u);
  EXPECT_EQ(Word(file, 24), 48000u);
  EXPECT_EQ(Word(file, 28), 192000u);
  EXPECT_EQ(Half(file, 32), 4u);
  EXPECT_EQ(Half(file, 34), 16u);
  // The size of the format extension, 0 in the plain form.
  EXPECT_EQ(Half(file, 36), 0u);
  EXPECT_EQ(std::string(file.begin() + 60, file.begin() + 64), "data");
  EXPECT_EQ(Word(file, 64), 384000u);
  // Gathered into one flag so that a shifted file gives one failure and not hundreds of thousands.
  bool samplesInOrder = true;
  for (size_t i = 0; i < 384000; ++i) samplesInOrder &= file[68 + i] == static_cast<uint8_t>(i);
  EXPECT_TRUE(samplesInOrder);
}

// Six channels of float use the extensible tag 0xFFFE, while stereo float uses the plain float tag
// 3. Both headers have the same length.
TEST_F(WavWriterTest, FloatTagsAndTheExtensibleForm) {
  const uint8_t floatGuid[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  // A frame is 6 channels of 4 bytes, so each block of 64 frames has 1536 bytes.
  std::vector<uint8_t> six = Record(kSampleFormatFloat, 6, 44100, 64, 2, 64 * 24);
  ASSERT_EQ(six.size(), 68u + 2 * 64 * 24);
  EXPECT_EQ(Half(six, 20), 0xFFFEu);
  EXPECT_EQ(Half(six, 22), 6u);
  EXPECT_EQ(Half(six, 34), 32u);
  // The extension has 22 bytes: valid bits at 38, channel mask at 40 and the 16-byte sub-format at
  // 44, ending where "data" begins.
  EXPECT_EQ(Half(six, 36), 22u);
  EXPECT_EQ(Half(six, 38), 32u);
  EXPECT_EQ(Word(six, 40), 0u);
  EXPECT_EQ(std::memcmp(six.data() + 44, floatGuid, 16), 0);
  std::vector<uint8_t> stereo = Record(kSampleFormatFloat, 2, 44100, 64, 1, 64 * 8);
  EXPECT_EQ(Half(stereo, 20), 3u);
  EXPECT_EQ(Half(stereo, 36), 0u);
  // The plain form keeps the room of the extension, filled with zeros, so the samples still start
  // at 68.
  EXPECT_EQ(std::vector<uint8_t>(stereo.begin() + 38, stereo.begin() + 60), std::vector<uint8_t>(22, 0));
}

TEST_F(WavWriterTest, EightBitIsStoredUnsigned) {
  const std::vector<uint8_t> file = Record(kSampleFormatPcm8, 1, 8000, 16, 1, 16);
  ASSERT_EQ(file.size(), 68u + 16);
  EXPECT_EQ(Half(file, 34), 8u);
  // The mix's signed bytes 0, 1, ... 15: silence (0) becomes 0x80.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(file[68 + i], static_cast<uint8_t>(i ^ 0x80)) << i;
}

// Walks one output through its refusals in order. The descriptor's queries come first and need no
// init.
TEST_F(WavWriterTest, RefusalsAndFailedMixes) {
  TestOutput output(GetWavWriterOutputDescriptor());
  const OutputDescriptor& d = output.descriptor();
  EXPECT_EQ(d.type, kOutputKindWavWriter);
  EXPECT_EQ(d.instanceSize, sizeof(OutputRecord<WavWriterFields>));
  int32_t count = 0;
  uint32_t caps = 0x1;
  // Room for three characters and the terminator, so the name has to be cut to fit.
  char name[4];
  EXPECT_EQ(d.getNumDrivers(output.state(), &count), kAudioOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(d.getDriverCaps(output.state(), 0, &caps), kAudioOk);
  EXPECT_EQ(caps, 0xFDu);
  EXPECT_EQ(d.getDriverInfo(output.state(), 0, name, sizeof(name)), kAudioOk);
  EXPECT_EQ(std::strlen(name), 3u);
  int32_t rate = 48000, format = 14;
  // The folder does not exist, yet init does not report it: a bad format is refused with
  // kAudioUnsupported, and a good one is accepted. The file is opened by start, which then fails.
  const std::string path = root_ + "/no_such_folder/out.wav";
  EXPECT_EQ(d.init(output.state(), 0, 0, &rate, 2, &format, 256, 4, const_cast<char*>(path.c_str())), kAudioUnsupported);
  // A name of 300 characters is refused by init itself, before any file is tried.
  const std::string tooLong(300, 'x');
  format = kSampleFormatPcm16;
  {
    ReportCapture reports;
    EXPECT_EQ(d.init(output.state(), 0, 0, &rate, 2, &format, 256, 4, const_cast<char*>(tooLong.c_str())),
              kAudioInvalidArgument);
  }
  ASSERT_EQ(d.init(output.state(), 0, 0, &rate, 2, &format, 256, 4, const_cast<char*>(path.c_str())), kAudioOk);
  {
    ReportCapture reports;
    EXPECT_EQ(d.start(output.state()), kAudioFileNotFound);
  }
  EXPECT_EQ(d.update(output.state()), kAudioOk);  // no file: nothing mixed, nothing written
  EXPECT_EQ(d.stop(output.state()), kAudioOk);
  EXPECT_EQ(d.close(output.state()), kAudioOk);
  // A failed mix skips its block; a later start rewrites the file from nothing.
  const std::string good = root_ + "/again.wav";
  // The same output is set up again after close, now with a path that can be opened.
  ASSERT_EQ(d.init(output.state(), 0, 0, &rate, 2, &format, 256, 4, const_cast<char*>(good.c_str())), kAudioOk);
  ASSERT_EQ(d.start(output.state()), kAudioOk);
  PatternMix::Get().bytesPerCall = 1024;
  EXPECT_EQ(d.update(output.state()), kAudioOk);
  // The second update still returns kAudioOk, but its block is left out, so the file holds one
  // block of 256 frames of 4 bytes.
  PatternMix::Get().fail = true;
  EXPECT_EQ(d.update(output.state()), kAudioOk);
  EXPECT_EQ(d.stop(output.state()), kAudioOk);
  EXPECT_EQ(Read(good).size(), 68u + 1024);
  ASSERT_EQ(d.start(output.state()), kAudioOk);
  EXPECT_EQ(d.stop(output.state()), kAudioOk);
  // Stop without an update leaves a complete header with a data size of 0.
  EXPECT_EQ(Word(Read(good), 64), 0u);
  EXPECT_EQ(Read(good).size(), 68u);
  EXPECT_EQ(d.close(output.state()), kAudioOk);
}

// A block of 1024 stereo 16-bit frames needs 4096 bytes, above the limit of 1000, so init has to
// fail.
TEST_F(WavWriterTest, BlockAllocationFailureRefusesInit) {
  TestHeap::Get().Install();
  TestOutput output(GetWavWriterOutputDescriptor());
  const OutputDescriptor& d = output.descriptor();
  // Checks that the instance itself fits under the limit, so that the refusal can only come from a
  // larger allocation made by init.
  ASSERT_LT(d.instanceSize, 1000u);
  TestHeap::Get().failAbove = 1000;
  int32_t rate = 48000, format = kSampleFormatPcm16;
  const std::string path = root_ + "/out.wav";
  ReportCapture reports;
  EXPECT_EQ(d.init(output.state(), 0, 0, &rate, 2, &format, 1024, 4, const_cast<char*>(path.c_str())),
            kAudioOutOfMemory);
  EXPECT_EQ(d.start(output.state()), kAudioFileNotFound);  // no name was taken
}

}  // namespace
