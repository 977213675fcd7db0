/*
 * These tests pin down the stored byte layout of the agent and the link. A component is filled
 * through its setters and written to bytes, and single fields are then picked out by their
 * distance from the end, so whatever the base class stores in front does not matter. The same
 * bytes are afterwards read into a second component, which shows that reading follows the same
 * order as writing.
 */
#include <cstring>
#include <vector>

#include "navigation/tests/components/navigation_component_test_support.h"
#include "serialization/tests/fuzz_reading.h"
#include "serialization/tests/stored_bytes.h"

namespace {

template <class V>
V At(const std::vector<uint8_t>& bytes, size_t fromEnd) {
  // Copying instead of casting allows a value to start at any byte, such as the link's float 7
  // bytes from the end. There is no bounds check: fromEnd must lie between sizeof(V) and
  // bytes.size(), so callers assert the size first.
  V value;
  std::memcpy(&value, bytes.data() + bytes.size() - fromEnd, sizeof value);
  return value;
}

// The agent's fields end the stored form in the table's order: six words, three switch bytes padded
// to four, four words.
TEST_F(NavigationComponentTest, TheAgentStoresItsFieldsInOrderWithThreeBytesAndAnAlign) {
  NavigationAgent agent(kMemoryTagDefault, 0);
  agent.SetRadius(0.25f);
  agent.SetTopSpeed(6.0f);
  agent.SetAcceleration(7.0f);
  agent.SetPriority(12);
  agent.SetTurnRate(90.0f);
  agent.SetArrivalDistance(0.75f);
  agent.SetArrivalHandling(false);
  agent.SetHeight(1.5f);
  agent.SetGroundOffset(0.125f);
  agent.SetAreaMask(0x00FF00FFu);
  agent.SetAvoidanceLevel(2);
  const std::vector<uint8_t> bytes = WriteStoredBytes(agent);
  // Six words, the padded switches and four words make 24 + 4 + 16 = 44 bytes, the farthest
  // distance read below.
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(At<float>(bytes, 44), 0.25f);
  EXPECT_EQ(At<float>(bytes, 40), 6.0f);
  EXPECT_EQ(At<float>(bytes, 36), 7.0f);
  EXPECT_EQ(At<int32_t>(bytes, 32), 12);
  EXPECT_EQ(At<float>(bytes, 28), 90.0f);
  EXPECT_EQ(At<float>(bytes, 24), 0.75f);
  EXPECT_EQ(At<uint8_t>(bytes, 20), 1);
  // Arrival handling is the one switch turned off, so its 0 between two 1s shows its place. The
  // byte at 17 is the padding.
  EXPECT_EQ(At<uint8_t>(bytes, 19), 0);
  EXPECT_EQ(At<uint8_t>(bytes, 18), 1);
  EXPECT_EQ(At<uint8_t>(bytes, 17), 0);
  EXPECT_EQ(At<float>(bytes, 16), 1.5f);
  EXPECT_EQ(At<float>(bytes, 12), 0.125f);
  EXPECT_EQ(At<uint32_t>(bytes, 8), 0x00FF00FFu);
  EXPECT_EQ(At<int32_t>(bytes, 4), 2);
  NavigationAgent back(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<BinaryReader>(back, bytes.data(), bytes.size());
  EXPECT_EQ(back.GetAreaMask(), 0x00FF00FFu);
  EXPECT_EQ(back.GetAvoidanceLevel(), 2);
  EXPECT_FALSE(back.GetArrivalHandling());
  EXPECT_EQ(back.GetGroundOffset(), 0.125f);
}

// The link's stored form ends with its three switch bytes, with no alignment after them.
TEST_F(NavigationComponentTest, TheLinkStoresItsSwitchesLastWithoutAnAlign) {
  NavigationLinkComponent link(kMemoryTagDefault, 0);
  link.SetArea(5);
  link.SetCostOverride(2.5f);
  link.SetBidirectional(false);
  link.SetAutoUpdate(true);
  const std::vector<uint8_t> bytes = WriteStoredBytes(link);
  ASSERT_GE(bytes.size(), 35u);
  // A remainder of 3 shows that whole words precede the switches and that no padding follows them.
  EXPECT_EQ(bytes.size() % 4, 3u);
  EXPECT_EQ(At<uint8_t>(bytes, 3), 0);  // bidirectional
  EXPECT_EQ(At<uint8_t>(bytes, 2), 1);  // activated
  EXPECT_EQ(At<uint8_t>(bytes, 1), 1);  // autoUpdate
  EXPECT_EQ(At<float>(bytes, 7), 2.5f);
  EXPECT_EQ(At<uint32_t>(bytes, 35), 5u);
  NavigationLinkComponent back(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<BinaryReader>(back, bytes.data(), bytes.size());
  EXPECT_EQ(back.GetArea(), 5u);
  EXPECT_FALSE(back.GetBidirectional());
  EXPECT_TRUE(back.GetAutoUpdate());
}

}  // namespace
