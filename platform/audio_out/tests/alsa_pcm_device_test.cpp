// ALSA through a configuration of our own whose default device is the library's null PCM: it opens
// and takes writes without pacing, as a sound card would take them, on machines without one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio_out/audio_device_probe.h"
#include "platform/audio_out/null_pcm_device.h"
#include "platform/audio_out/pcm_device.h"

namespace {

class AlsaNullConfig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/alsa_null_XXXXXX";
    const int file = mkstemp(pattern);
    ASSERT_GE(file, 0);
    const std::string text = "pcm.!default { type null }\n";
    ASSERT_EQ(write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(file);
    path_ = pattern;
    // Read by the library at its first configuration load, which nothing in this program has made yet.
    setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
  }
  static void TearDownTestSuite() { std::remove(path_.c_str()); }
  static std::string path_;
};
std::string AlsaNullConfig::path_;

TEST_F(AlsaNullConfig, TheDefaultDeviceOpensAndTakesFrames) {
  EXPECT_TRUE(AudioDefaultPlaybackDeviceOpens());
  PcmDevice* device = CreateAlsaPcmDevice();
  ASSERT_NE(device, nullptr);
  char names[kPcmMaxDevices][kPcmNameLength];
  const int32_t count = device->ListPlayback(names, kPcmMaxDevices);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(names[0], "default");
  PcmStreamFormat wished, opened;
  wished.rate = 48000;
  wished.channels = 2;
  wished.kind = kPcmSigned16;
  ASSERT_EQ(device->Open("default", false, wished, 4096, 1024, &opened), 0);
  EXPECT_EQ(opened.channels, 2);
  EXPECT_EQ(opened.kind, kPcmSigned16);
  EXPECT_GT(opened.rate, 0);
  EXPECT_GT(device->BufferFrames(), 0u);
  std::vector<int16_t> frames(2 * 1024, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(device->Write(frames.data(), 1024), 1024) << i;
  uint32_t delay = 0;
  EXPECT_EQ(device->Delay(&delay), 0);
  device->Close();
  EXPECT_LT(device->Write(frames.data(), 16), 0);  // closed
  EXPECT_LT(device->Open("no_such_device_here", false, wished, 4096, 1024, &opened), 0);
  delete device;
}

// Probing tests the parameters without keeping the device; capture reads without blocking.
TEST_F(AlsaNullConfig, TheDefaultDeviceProbesAndRecords) {
  PcmDevice* device = CreateAlsaPcmDevice();
  ASSERT_NE(device, nullptr);
  PcmStreamFormat format;
  format.rate = 44100;
  format.channels = 2;
  format.kind = kPcmSigned16;
  EXPECT_EQ(device->Probe("default", false, format), 0);
  EXPECT_EQ(device->Probe("default", true, format), 0);
  EXPECT_LT(device->Probe("no_such_device_here", false, format), 0);
  char names[kPcmMaxDevices][kPcmNameLength];
  ASSERT_GE(device->ListCapture(names, kPcmMaxDevices), 1);
  EXPECT_STREQ(names[0], "default");
  PcmStreamFormat opened;
  ASSERT_EQ(device->OpenCapture("default", format, 4410, 220, &opened), 0);
  EXPECT_EQ(opened.channels, 2);
  EXPECT_EQ(opened.kind, kPcmSigned16);
  std::vector<int16_t> frames(2 * 220, 1);
  EXPECT_GE(device->Read(frames.data(), 220), 0);
  EXPECT_LT(device->Write(frames.data(), 16), 0) << "a capture stream takes no frames";
  device->Close();
  EXPECT_LT(device->Read(frames.data(), 16), 0);
  delete device;
}

}  // namespace

namespace {

// The null device records silence as its clock runs, no more than its buffer holds.
TEST(NullPcmDeviceCapture, RecordsSilenceOnTheClockAndCanLackACaptureSide) {
  PcmStreamFormat format;
  format.rate = 1000000;
  format.channels = 2;
  format.kind = kPcmSigned16;
  NullPcmDevice device(format, "null");
  char names[kPcmMaxDevices][kPcmNameLength];
  ASSERT_EQ(device.ListCapture(names, kPcmMaxDevices), 1);
  PcmStreamFormat opened;
  ASSERT_EQ(device.OpenCapture("null", format, 64, 16, &opened), 0);
  EXPECT_EQ(opened.rate, format.rate);
  std::vector<int16_t> frames(2 * 128, 7);
  int64_t read = 0;
  while (read == 0) read = device.Read(frames.data(), 128);
  ASSERT_GT(read, 0);
  EXPECT_LE(read, 64) << "what the buffer could not hold is gone";
  for (int64_t i = 0; i < 2 * read; ++i) ASSERT_EQ(frames[static_cast<size_t>(i)], 0) << i;
  EXPECT_LT(device.Write(frames.data(), 1), 0);
  device.Close();
  device.captureSide = false;
  EXPECT_EQ(device.ListCapture(names, kPcmMaxDevices), 0);
  EXPECT_EQ(device.OpenCapture("null", format, 64, 16, &opened), -ENODEV);
}

}  // namespace
