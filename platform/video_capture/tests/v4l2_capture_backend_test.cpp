/*
 * Exercises the system capture backend with a real camera when one is present, and its refusals
 * without one. The tests share the single backend object, and each begins with CountDevices,
 * because the other calls check device indexes against the list it builds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <stdlib.h>
#include <unistd.h>

#include "platform/video_capture/capture_backend.h"

namespace {

class CountingReceiver final : public CaptureSampleReceiver {
 public:
  // Runs on the capture thread while the test polls, hence the atomics. The byte count is stored
  // before the sample count rises, so a reader that sees a new sample also sees a size.
  void OnSample(const uint8_t*, int32_t bytes) override {
    lastBytes.store(bytes);
    samples.fetch_add(1);
  }
  std::atomic<int32_t> samples{0};
  std::atomic<int32_t> lastBytes{0};
};

TEST(V4l2CaptureBackend, ARealCameraListsOpensAndDeliversFrames) {
  CaptureBackend& backend = GetSystemCaptureBackend();
  const int32_t count = backend.CountDevices();
  if (count == 0) GTEST_SKIP() << "no video capture node opens on this machine";
  char name[256];
  ASSERT_TRUE(backend.GetDeviceName(0, name, sizeof name));
  CaptureCapability capabilities[kMaxCaptureCapabilities];
  const int32_t capabilityCount = backend.GetCapabilities(0, capabilities, kMaxCaptureCapabilities);
  ASSERT_GT(capabilityCount, 0) << name;
  for (int32_t i = 0; i < capabilityCount; ++i) {
    EXPECT_LE(capabilities[i].minWidth, capabilities[i].maxWidth);
    EXPECT_GE(capabilities[i].granularityX, 1);
  }
  int32_t width = 0, height = 0;
  ASSERT_TRUE(backend.GetCurrentSize(0, &width, &height));
  CountingReceiver receiver;
  // An interval of -1 leaves the device at its own rate, since Start sets a rate for positive
  // values only.
  ASSERT_TRUE(backend.Start(0, width, height, 0, -1, &receiver)) << name;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for three frames but gives up after ten seconds, so a silent camera fails the test
  // instead of hanging it.
  while (receiver.samples.load() < 3 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stop joins the capture thread, so the receiver gets no more calls once it returns.
  backend.Stop(0);
  EXPECT_GE(receiver.samples.load(), 3);
  // Four bytes per pixel: 640 by 480 would give 1228800.
  EXPECT_EQ(receiver.lastBytes.load(), width * height * 4);
}

TEST(V4l2CaptureBackend, DevicesOutsideTheListAreRefused) {
  CaptureBackend& backend = GetSystemCaptureBackend();
  const int32_t count = backend.CountDevices();
  char name[16];
  // Indexes run from 0 to count - 1, so count itself is the first one outside.
  EXPECT_FALSE(backend.GetDeviceName(count, name, sizeof name));
  EXPECT_FALSE(backend.GetDeviceName(-1, name, sizeof name));
  CaptureCapability capability;
  EXPECT_EQ(backend.GetCapabilities(count, &capability, 1), -1);
  EXPECT_FALSE(backend.Start(count, 640, 480, 0, -1, nullptr));
  backend.Stop(count);  // nothing to stop
}

// The device folder decides which nodes are looked at: an empty folder, or one whose video0 is a
// plain file rather than a capture node, has no devices.
TEST(V4l2CaptureBackend, TheDeviceFolderDecidesWhatIsCounted) {
  char folder[] = "/tmp/capture-folder-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  CaptureBackend& backend = GetSystemCaptureBackend();
  SetCaptureDeviceFolder(folder);
  EXPECT_EQ(backend.CountDevices(), 0);
  const std::string node = std::string(folder) + "/video0";
  std::FILE* file = std::fopen(node.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("not a device", file);
  std::fclose(file);
  // The plain file opens, but the capability query fails on it, so it is not counted.
  EXPECT_EQ(backend.CountDevices(), 0);
  char name[64];
  EXPECT_FALSE(backend.GetDeviceName(0, name, sizeof name));
  // The folder is global to the process, so the default is put back for other tests.
  SetCaptureDeviceFolder(nullptr);
  std::remove(node.c_str());
  rmdir(folder);
}

}  // namespace
