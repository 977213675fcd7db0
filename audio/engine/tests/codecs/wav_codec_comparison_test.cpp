// The RIFF WAVE codec against an independent decoder: the system's sound-file library writes the
// files (its own IMA ADPCM encoder too) and reads them back; the codec must give the same samples.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"

namespace {

constexpr int kRate = 44100;
// About 0.45 seconds at kRate.
constexpr int kFrames = 20000;

// A chirp with a little noise in every channel, so that every code path of the encoders is met.
std::vector<double> Signal(int channels) {
  std::vector<double> out(static_cast<size_t>(kFrames) * channels);
  // The fixed seed makes the noise, and so the written files, the same on every run.
  uint32_t seed = 12345;
  for (int f = 0; f < kFrames; ++f) {
    for (int c = 0; c < channels; ++c) {
      // Relies on unsigned 32-bit wraparound. One generator runs through all channels, so each
      // gets different noise.
      seed = seed * 1664525u + 1013904223u;
      const double t = static_cast<double>(f) / kRate;
      // The phase makes the first channel sweep from 200 Hz to about 2900 Hz over the signal, and
      // the second twice that. The top 24 bits of the seed give noise within 0.025 either way, so
      // the peak stays under 0.625 and nothing clips.
      out[static_cast<size_t>(f) * channels + c] =
          0.6 * std::sin(2.0 * M_PI * (200.0 + 3000.0 * t) * t * (c + 1)) + 0.05 * ((seed >> 8) / 16777216.0 - 0.5);
    }
  }
  return out;
}

// Goes through a temporary file named after format and channel count, so the cases do not share a
// path. The file is removed once read back, and an empty vector means it could not be created.
std::vector<unsigned char> WriteWithLibrary(int format, int channels) {
  const std::string path = testing::TempDir() + "/wav_compare_" + std::to_string(format) + "_" +
                           std::to_string(channels) + ".wav";
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return {};
  const std::vector<double> signal = Signal(channels);
  sf_writef_double(file, signal.data(), kFrames);
  // Closing writes out what is buffered and completes the header, so it has to come before the
  // file is read.
  sf_close(file);
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

// The library's own decode of the same bytes, as 32-bit integers (16-bit values in the top half for
// 16-bit data) or floats.
struct LibraryRead {
  SF_VIRTUAL_IO io{};
  const std::vector<unsigned char>* bytes = nullptr;
  sf_count_t at = 0;
  SNDFILE* file = nullptr;
  SF_INFO info{};

  // The library gets this object's address as its user data and calls back through it, so the
  // object must not be copied or moved. The bytes are only borrowed and must outlive it.
  explicit LibraryRead(const std::vector<unsigned char>& data) : bytes(&data) {
    io.get_filelen = [](void* self) { return static_cast<sf_count_t>(static_cast<LibraryRead*>(self)->bytes->size()); };
    io.seek = [](sf_count_t offset, int whence, void* self) {
      LibraryRead* r = static_cast<LibraryRead*>(self);
      // The position is not limited to the data; the read callback copes with one past the end,
      // where n is zero or less, by copying nothing and returning 0.
      r->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r->at + offset : static_cast<sf_count_t>(r->bytes->size()) + offset;
      return r->at;
    };
    io.read = [](void* out, sf_count_t count, void* self) {
      LibraryRead* r = static_cast<LibraryRead*>(self);
      const sf_count_t left = static_cast<sf_count_t>(r->bytes->size()) - r->at;
      const sf_count_t n = count < left ? count : left;
      if (n > 0) std::memcpy(out, r->bytes->data() + r->at, static_cast<size_t>(n));
      r->at += n > 0 ? n : 0;
      return n > 0 ? n : 0;
    };
    io.write = [](const void*, sf_count_t, void*) { return static_cast<sf_count_t>(0); };
    io.tell = [](void* self) { return static_cast<LibraryRead*>(self)->at; };
    file = sf_open_virtual(&io, SFM_READ, &info, this);
  }
  ~LibraryRead() {
    // The open in the constructor can fail and leave this null, which is why the tests check file
    // before reading.
    if (file != nullptr) sf_close(file);
  }
};

class WavCodecComparisonTest : public AudioMemoryTest {};

TEST_F(WavCodecComparisonTest, LinearFilesDecodeToTheLibrarysSamples) {
  struct Case {
    int libraryFormat;
    int32_t engineFormat;
    int channels;
  };
  for (const Case& c : {Case{SF_FORMAT_PCM_16, kSampleFormatPcm16, 1}, Case{SF_FORMAT_PCM_16, kSampleFormatPcm16, 2},
                        Case{SF_FORMAT_PCM_24, kSampleFormatPcm24, 2}, Case{SF_FORMAT_PCM_32, kSampleFormatPcm32, 1},
                        Case{SF_FORMAT_FLOAT, kSampleFormatFloat, 2}}) {
    SCOPED_TRACE(c.libraryFormat);
    // Both decoders get these same bytes, so a difference in samples comes from decoding and not
    // from writing the file twice.
    const std::vector<unsigned char> bytes = WriteWithLibrary(c.libraryFormat, c.channels);
    LibraryRead library(bytes);
    ASSERT_NE(library.file, nullptr);
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec.Format().format, c.engineFormat);
    EXPECT_EQ(codec.Format().channels, c.channels);
    EXPECT_EQ(codec.Format().lengthSamples, static_cast<uint32_t>(library.info.frames));
    const std::vector<unsigned char> ours = codec.ReadAll(4096);
    const size_t samples = static_cast<size_t>(kFrames) * c.channels;
    if (c.engineFormat == kSampleFormatFloat) {
      std::vector<float> theirs(samples);
      ASSERT_EQ(sf_readf_float(library.file, theirs.data(), kFrames), kFrames);
      ASSERT_EQ(ours.size(), samples * 4);
      // Floats are compared bit for bit, without a tolerance, because no conversion should take
      // place between file and output.
      EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size()), 0);
      continue;
    }
    std::vector<int> theirs(samples);
    ASSERT_EQ(sf_readf_int(library.file, theirs.data(), kFrames), kFrames);
    const int bytesPerSample = c.engineFormat == kSampleFormatPcm16 ? 2 : c.engineFormat == kSampleFormatPcm24 ? 3 : 4;
    ASSERT_EQ(ours.size(), samples * static_cast<size_t>(bytesPerSample));
    for (size_t i = 0; i < samples; ++i) {
      uint32_t value = 0;
      // Builds the sample from little-endian bytes and places it at the top of 32 bits, as the
      // library's integer read does. For 16 bits the shifts are 16 and 24, so bytes 34 12 become
      // 0x12340000; for 24 bits they are 8, 16 and 24.
      for (int b = 0; b < bytesPerSample; ++b) value |= static_cast<uint32_t>(ours[i * bytesPerSample + b]) << (8 * (4 - bytesPerSample + b));
      ASSERT_EQ(static_cast<int32_t>(value), theirs[i]) << "sample " << i;
    }
  }
}

TEST_F(WavCodecComparisonTest, ImaAdpcmFilesDecodeToTheLibrarysSamplesAndSeekExactly) {
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<unsigned char> bytes = WriteWithLibrary(SF_FORMAT_IMA_ADPCM, channels);
    LibraryRead library(bytes);
    ASSERT_NE(library.file, nullptr);
    CodecOnBytes codec(GetWavCodecDescriptor(), bytes);
    ASSERT_EQ(codec.Open(), kAudioOk);
    EXPECT_EQ(codec.Format().format, kSampleFormatPcm16);
    // The length the codec reports sizes the comparison buffer, so it is first held against the
    // library's own count.
    const uint32_t frames = codec.Format().lengthSamples;
    EXPECT_EQ(frames, static_cast<uint32_t>(library.info.frames));
    std::vector<short> theirs(static_cast<size_t>(frames) * channels);
    ASSERT_EQ(sf_readf_short(library.file, theirs.data(), frames), static_cast<sf_count_t>(frames));
    const std::vector<unsigned char> ours = codec.ReadAll(4096);
    // The codec may return more than the stated length, as ADPCM is stored in whole blocks, so
    // only the part that the library also gives is compared.
    ASSERT_GE(ours.size(), theirs.size() * 2) << "whole blocks are delivered";
    EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), theirs.size() * 2), 0);
    // An ADPCM sample depends on those before it in its block, so a seek that resumed with the
    // wrong decoder state would give other values here.
    ASSERT_EQ(codec->Seek(0, 1000, kAudioUnitSamples), kAudioOk);
    // Room for 2000 frames of 16 bits in each channel. They must equal the earlier full decode
    // from frame 1000 on, which is byte 2000 for mono and 4000 for stereo.
    std::vector<unsigned char> after(4000u * channels);
    uint32_t got = 0;
    ASSERT_EQ(codec->Read(after.data(), static_cast<uint32_t>(after.size()), &got), kAudioOk);
    ASSERT_EQ(got, after.size());
    EXPECT_EQ(std::memcmp(after.data(), ours.data() + 1000u * 2u * channels, after.size()), 0);
  }
}

}  // namespace
