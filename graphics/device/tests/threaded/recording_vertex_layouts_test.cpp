// The recording devices' one vertex-declaration cache: shared and counted by every recording device,
// one record per layout for all of them, lock-free lookups after a frame end, and every record
// released once, in key order, when the last device goes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/device/tests/support/threaded_ring_fixture.h"
#include "graphics/device/threaded/recording_vertex_layouts.h"

namespace {

VertexLayoutKey Layout(uint8_t offset, uint8_t lastByte) {
  VertexLayoutKey key{};
  key.channels[0] = {0, offset, kVertexFormatFloat32, 3};
  key.channels[7].dimension = lastByte;
  return key;
}

std::vector<VertexLayoutKey>& Released() {
  static std::vector<VertexLayoutKey> released;
  return released;
}

void RecordRelease(const RecordedVertexLayout* record) {
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->reserved, nullptr);
  Released().push_back(record->layout);
}

TEST(RecordingVertexLayouts, RecordingDevicesShareOneCacheUntilTheLastGoes) {
  ASSERT_EQ(RecordingVertexLayouts::Get(), nullptr);
  Released().clear();
  RecordingVertexLayouts::releaseObserver = RecordRelease;
  auto first = std::make_unique<RingFixture>();
  auto second = std::make_unique<RingFixture>();
  RecordingVertexLayouts* shared = RecordingVertexLayouts::Get();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(RecordingVertexLayouts::GetUserCount(), 2u);

  // One layout through both devices: one record, a copy of the layout.
  const VertexLayoutKey high = Layout(8, 2), low = Layout(4, 2), lastByte = Layout(8, 3);
  void* record = first->device.CreateVertexLayout(&high);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(second->device.CreateVertexLayout(&high), record);
  EXPECT_EQ(std::memcmp(&static_cast<RecordedVertexLayout*>(record)->layout, &high, sizeof(high)), 0);
  EXPECT_EQ(shared->GetPendingCount() + shared->GetPublishedCount(), 1u);
  EXPECT_EQ(first->device.CreateVertexLayout(nullptr), nullptr);

  // After a frame end the layout is found without the lock, through either device.
  first->device.EndFrame();
  EXPECT_EQ(shared->GetPendingCount(), 0u);
  const uint64_t locks = shared->GetLockAcquisitions();
  EXPECT_EQ(second->device.CreateVertexLayout(&high), record);
  EXPECT_EQ(first->device.CreateVertexLayout(&high), record);
  EXPECT_EQ(shared->GetLockAcquisitions(), locks);
  // New layouts after it are pending again; one differing in the last byte is a layout of its own.
  void* lowRecord = second->device.CreateVertexLayout(&low);
  void* lastByteRecord = second->device.CreateVertexLayout(&lastByte);
  EXPECT_NE(lowRecord, lastByteRecord);
  EXPECT_NE(lastByteRecord, record);
  EXPECT_EQ(shared->GetPendingCount(), 2u);

  // The first to go publishes and leaves the cache to the other.
  first.reset();
  EXPECT_EQ(RecordingVertexLayouts::Get(), shared);
  EXPECT_EQ(RecordingVertexLayouts::GetUserCount(), 1u);
  EXPECT_EQ(shared->GetPendingCount(), 0u);
  EXPECT_TRUE(Released().empty());
  // The last releases every record once, ascending by layout bytes.
  second.reset();
  EXPECT_EQ(RecordingVertexLayouts::Get(), nullptr);
  EXPECT_EQ(RecordingVertexLayouts::GetUserCount(), 0u);
  ASSERT_EQ(Released().size(), 3u);
  EXPECT_EQ(std::memcmp(&Released()[0], &low, sizeof(low)), 0);
  EXPECT_EQ(std::memcmp(&Released()[1], &high, sizeof(high)), 0);
  EXPECT_EQ(std::memcmp(&Released()[2], &lastByte, sizeof(lastByte)), 0);
  RecordingVertexLayouts::releaseObserver = nullptr;

  // A new recording device starts a new cache.
  RingFixture again;
  EXPECT_NE(RecordingVertexLayouts::Get(), nullptr);
  EXPECT_EQ(RecordingVertexLayouts::GetUserCount(), 1u);
}

}  // namespace
