#include "network/shared_memory/shared_memory_channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "app/input/input_config.h"
#include "foundation/tests/report_capture.h"
#include "network/shared_memory/shared_memory_layout.h"
#include "network/shared_memory/shared_memory_region.h"

namespace {

int gNextId = 0;

// The test plays the host: it makes the block and its lock under a name of its own, and the channel
// joins them. The input manager is a real one; display and device are absent, so only input runs.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    id = static_cast<int32_t>(getpid() % 100000) * 100 + gNextId++;
    host = std::make_unique<SharedMemoryRegion>(ChannelRegionName(id), kChannelPictureCapacity, true);
    ASSERT_TRUE(host->Map());
    block = host->GetView();
    WriteChannelInt(block, kChannelMouseAction, kChannelButtonNone);
    ASSERT_TRUE(channel.Open(id));
  }
  void TearDown() override {
    channel.Close();
    host.reset();
  }
  void Key(int i, int32_t code, int32_t kind) {
    WriteChannelInt(block, kChannelKeyCodes + i * 4, code);
    WriteChannelInt(block, kChannelKeyKinds + i * 4, kind);
  }

  int32_t id = 0;
  std::unique_ptr<SharedMemoryRegion> host;
  uint8_t* block = nullptr;
  SharedMemoryChannel channel{kMemoryTagDefault, 0};
  InputConfig input{kMemoryTagDefault, 0};
};

TEST_F(ChannelTest, KeyKindsOtherThanDownAndUpAreSkippedButCleared) {
  Key(0, 97, kChannelKeyDown);
  Key(1, 98, 9);
  Key(2, 99, kChannelKeyUp);
  Key(3, 100, 0);
  WriteChannelInt(block, kChannelKeyCount, 4);
  EXPECT_EQ(channel.Step(nullptr, nullptr, &input), kChannelFrameNoPicture);
  EXPECT_TRUE(input.GetKey(97));
  EXPECT_FALSE(input.GetKey(98));
  EXPECT_FALSE(input.GetKey(100));
  EXPECT_EQ(ReadChannelInt(block, kChannelKeyCount), 0);
  input.ResetFrameInput();  // the next frame
  Key(0, 97, kChannelKeyUp);
  WriteChannelInt(block, kChannelKeyCount, 1);
  channel.Step(nullptr, nullptr, &input);
  EXPECT_FALSE(input.GetKey(97));
  EXPECT_TRUE(input.GetKeyUp(97));
}

TEST_F(ChannelTest, ButtonStaysAppliedUntilResetWhichSetsActionNone) {
  WriteChannelInt(block, kChannelMouseButton, 1);
  WriteChannelInt(block, kChannelMouseAction, kChannelButtonPressed);
  channel.Step(nullptr, nullptr, &input);
  EXPECT_TRUE(input.GetKey(kChannelFirstMouseKey + 1));
  WriteChannelInt(block, kChannelResetFlag, 1);
  WriteChannelInt(block, kChannelKeyCount, 5);
  channel.Step(nullptr, nullptr, &input);
  EXPECT_EQ(ReadChannelInt(block, kChannelMouseAction), kChannelButtonNone);
  EXPECT_EQ(ReadChannelInt(block, kChannelResetFlag), 0);
  EXPECT_EQ(ReadChannelInt(block, kChannelKeyCount), 0);
  EXPECT_FALSE(input.GetKey(kChannelFirstMouseKey + 1));
}

TEST_F(ChannelTest, MouseDeltaIsFromThePreviousFrame) {
  WriteChannelInt(block, kChannelMouseX, 30);
  WriteChannelInt(block, kChannelMouseY, 40);
  channel.Step(nullptr, nullptr, &input);
  EXPECT_FLOAT_EQ(input.mouseMotion.x, 30.0f);
  WriteChannelInt(block, kChannelMouseX, 25);
  WriteChannelInt(block, kChannelMouseY, 50);
  channel.Step(nullptr, nullptr, &input);
  EXPECT_FLOAT_EQ(input.mousePosition.x, 25.0f);
  EXPECT_FLOAT_EQ(input.mouseMotion.x, -5.0f);
  EXPECT_FLOAT_EQ(input.mouseMotion.y, 10.0f);
  EXPECT_FLOAT_EQ(input.scrollDelta.x, 0.0f);
}

// Counts beyond 32, negative counts, codes outside the key table and huge buttons change nothing and
// read nothing past the arrays (the sanitizer build checks the reads).
TEST_F(ChannelTest, HostileCountsAndCodesAreBounded) {
  const int32_t codes[] = {-7, static_cast<int32_t>(input.held.bitCount), 0x7FFFFFFF, -2147483647 - 1};
  for (int i = 0; i < kChannelMaxKeyEvents; ++i) Key(i, codes[i % 4], kChannelKeyDown);
  for (int32_t count : {1000, -5, 0x7FFFFFFF}) {
    WriteChannelInt(block, kChannelKeyCount, count);
    WriteChannelInt(block, kChannelMouseButton, 0x7FFFFFFF);
    WriteChannelInt(block, kChannelMouseAction, kChannelButtonPressed);
    channel.Step(nullptr, nullptr, &input);
    EXPECT_EQ(ReadChannelInt(block, kChannelKeyCount), 0);
  }
  EXPECT_FALSE(input.AnyKey());
}

TEST_F(ChannelTest, KeptLockSkipsTheFrameAndUnmappedChannelDoesNothing) {
  ASSERT_TRUE(host->Lock(1000));
  WriteChannelInt(block, kChannelKeyCount, 1);
  ReportCapture capture;
  EXPECT_EQ(channel.Step(nullptr, nullptr, &input), kChannelFrameLockTimedOut);
  EXPECT_EQ(ReadChannelInt(block, kChannelKeyCount), 1);
  host->Unlock();
  EXPECT_EQ(channel.Step(nullptr, nullptr, &input), kChannelFrameNoPicture);
  channel.Close();
  EXPECT_EQ(channel.Step(nullptr, nullptr, &input), kChannelFrameClosed);
  // No host: the block is made, no lock is found, and the channel stays without a view.
  SharedMemoryChannel lonely(kMemoryTagDefault, 0);
  EXPECT_FALSE(lonely.Open(id + 50));
  EXPECT_EQ(lonely.GetId(), id + 50);
  EXPECT_EQ(lonely.Step(nullptr, nullptr, &input), kChannelFrameClosed);
}

}  // namespace
