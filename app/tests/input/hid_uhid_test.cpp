// A controller made by the kernel's user-space HID driver, read through the real hidraw layer:
// runs only where /dev/uhid can be written (test machines often have neither it nor hidraw).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "app/input/hid_device.h"

namespace {

// An event counts as sent only when the whole structure went out in one write; a short write or an
// error of -1 both give false. The full size is passed even for events that fill few of the
// union's fields.
bool WriteEvent(int fd, const uhid_event& event) {
  return write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

std::set<std::string> HidNodes() {
  char paths[64][kOsDevicePathLength];
  // At most 64 paths are listed, and the returned count marks the end of the filled rows, so the
  // unset rows after it are never read as strings.
  const int32_t count = ListOsHidDevices(paths, 64);
  return std::set<std::string>(paths, paths + count);
}

TEST(HidOnUhid, AVirtualPadIsOpenedAndReadThroughItsHidrawNode) {
  const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::printf("No writable /dev/uhid here: the virtual-device test is skipped\n");
    GTEST_SKIP();
  }
  // Taken before the pad is created: the new node is recognised only as a path that is missing
  // from this set. Listing later could include the pad itself, and the wait below would then run
  // until its deadline.
  const std::set<std::string> before = HidNodes();
  // A pad of four buttons and X and Y.
  const uint8_t descriptor[] = {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x04, 0x15,
                                0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x04, 0x81, 0x02, 0x75, 0x04, 0x95, 0x01,
                                0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0};
  uhid_event create = {};
  create.type = UHID_CREATE2;
  std::snprintf(reinterpret_cast<char*>(create.u.create2.name), sizeof create.u.create2.name, "Virtual Pad");
  create.u.create2.rd_size = sizeof descriptor;
  create.u.create2.bus = 0x03;
  create.u.create2.vendor = 0x1234;
  create.u.create2.product = 0x5678;
  std::memcpy(create.u.create2.rd_data, descriptor, sizeof descriptor);
  ASSERT_TRUE(WriteEvent(fd, create));
  // The node appears once the kernel has started the device: wait for it, with a generous limit.
  std::string node;
  // One deadline covers all three waits: the node appearing, the node opening and the report
  // arriving. The loops simply end when it passes, so each is followed by an assertion that tells
  // success from a timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (node.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& path : HidNodes()) {
      if (before.count(path) == 0) node = path;
    }
    if (node.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(node.empty());
  HidDevice pad(0);
  bool opened = false;
  // A listed node may not open at once, so opening is retried instead of being taken as a failure.
  while (!(opened = pad.Open(node.c_str(), 0)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(opened);
  EXPECT_EQ(pad.GetProductName(), "Virtual Pad");
  uhid_event input = {};
  input.type = UHID_INPUT2;
  // A report is three bytes: the buttons, then X, then Y. Bit 1 of the first byte is the second
  // button, reported as code 1 because codes count from 0. The axis bytes are the two ends of the
  // range, so 255 reads as 1 and 0 as -1.
  input.u.input2.size = 3;
  input.u.input2.data[0] = 0x02;  // button 1
  input.u.input2.data[1] = 255;
  input.u.input2.data[2] = 0;
  ASSERT_TRUE(WriteEvent(fd, input));
  while (pad.GetState()->buttonEvents.empty() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(pad.Poll());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(pad.GetState()->buttonEvents.size(), 1u);
  EXPECT_EQ(pad.GetState()->buttonEvents[0].code, 1);
  EXPECT_FLOAT_EQ(pad.GetState()->axes[0], 1.0f);
  EXPECT_FLOAT_EQ(pad.GetState()->axes[1], -1.0f);
  uhid_event destroy = {};
  destroy.type = UHID_DESTROY;
  // The result is not checked because closing the descriptor removes the device as well.
  WriteEvent(fd, destroy);
  close(fd);
}

}  // namespace
