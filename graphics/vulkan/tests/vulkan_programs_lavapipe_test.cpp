// Constant buffers, GPU programs with their layouts and descriptor sets on the software driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_lavapipe_fixture.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_uniform_ring.h"

VulkanContext* LavapipeResources::context_ = nullptr;

namespace {

class LavapipeConstantBuffers : public LavapipeResources {
 protected:
  void SetUp() override {
    LavapipeResources::SetUp();
    manager_ = new VulkanConstantBufferManager(factory_);
  }
  void TearDown() override {
    delete manager_;
    LavapipeResources::TearDown();
  }
  bool Write(VulkanConstantBuffer* record, const void* data, uint32_t length, uint32_t offset) {
    ConstantBufferWriteContext context = manager_->OpenWriteContext(record, false);
    const bool written = manager_->WriteValues(context, data, length, offset);
    manager_->CloseWriteContext(context);
    return written;
  }
  const uint8_t* RingBytes(const VulkanConstantBuffer* record) const {
    return static_cast<const uint8_t*>(manager_->GetRing()->hostPointer) + record->bufferInfo.offset;
  }
  VulkanConstantBufferManager* manager_ = nullptr;
};

TEST_F(LavapipeConstantBuffers, UnchangedWritesStayCleanAndUploadOnce) {
  VulkanConstantBuffer* record = manager_->FindOrCreate(0x00020001, 64);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(manager_->FindOrCreate(0x00020001, 64), record);
  const float values[2] = {1.5f, -2.0f};
  ASSERT_TRUE(Write(record, values, 8, 16));
  EXPECT_EQ(record->dirty, 1);
  const VkDescriptorBufferInfo first = manager_->GetBufferInfo(record, Commands());
  EXPECT_EQ(record->dirty, 0);
  EXPECT_EQ(record->useCount, 1);
  EXPECT_EQ(first.range, 64u);
  EXPECT_EQ(std::memcmp(RingBytes(record) + 16, values, 8), 0);
  // The same eight bytes again: equal, so the record stays clean and the placement stays.
  ASSERT_TRUE(Write(record, values, 8, 16));
  EXPECT_EQ(record->dirty, 0);
  const VkDescriptorBufferInfo second = manager_->GetBufferInfo(record, Commands());
  EXPECT_EQ(record->useCount, 1);
  EXPECT_EQ(second.offset, first.offset);
  EXPECT_EQ(record->bindCount, 2);
  // A range past the record is refused and changes nothing.
  EXPECT_FALSE(Write(record, values, 8, 60));
  EXPECT_EQ(record->dirty, 0);
}

TEST_F(LavapipeConstantBuffers, FrameEndUploadsAgainIntoANewPlacement) {
  VulkanConstantBuffer* record = manager_->SetData(7, nullptr, 32, false);
  ASSERT_NE(record, nullptr);
  const uint32_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(Write(record, pattern, sizeof pattern, 0));
  const uint64_t firstOffset = manager_->GetBufferInfo(record, Commands()).offset;
  manager_->EndFrame();
  EXPECT_EQ(record->dirty, 1);
  const VkDescriptorBufferInfo again = manager_->GetBufferInfo(record, Commands());
  EXPECT_EQ(record->useCount, 2);
  EXPECT_NE(again.offset, firstOffset);
  EXPECT_EQ(std::memcmp(RingBytes(record), pattern, sizeof pattern), 0);
  uint64_t offset = 0;
  EXPECT_TRUE(manager_->GetBufferOffsetIfSameBuffer(record, again.buffer, &offset, Commands()));
  EXPECT_EQ(offset, again.offset);
  EXPECT_FALSE(manager_->GetBufferOffsetIfSameBuffer(record, VK_NULL_HANDLE, &offset, Commands()));
}

TEST_F(LavapipeConstantBuffers, KeysStaySortedAndRecordsNeverMove) {
  std::vector<VulkanConstantBuffer*> made;
  for (int32_t k = 0; k < 300; ++k) {
    const int32_t key = (k * 7919) % 1000 - 500;
    VulkanConstantBuffer* record = manager_->FindOrCreate(key, 16);
    ASSERT_NE(record, nullptr);
    made.push_back(record);
  }
  for (int32_t k = 0; k < 300; ++k) EXPECT_EQ(manager_->Find((k * 7919) % 1000 - 500), made[k]);
  const ConstantBufferKeyIndex* index = manager_->GetKeyIndex();
  for (size_t i = 1; i < index->entries.size; ++i) EXPECT_LT(index->entries.data[i - 1].key, index->entries.data[i].key);
  EXPECT_EQ(manager_->Find(100000), nullptr);
}

TEST_F(LavapipeConstantBuffers, SharedShadowsAreCopiedBeforeAWrite) {
  VulkanConstantBuffer* record = manager_->FindOrCreate(3, 16);
  const uint32_t before[4] = {10, 20, 30, 40};
  ASSERT_TRUE(Write(record, before, 16, 0));
  VulkanConstantBufferManager recording;
  ASSERT_TRUE(recording.CopyFrom(*manager_));
  VulkanConstantBuffer* copy = recording.Find(3);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->shadow, record->shadow);
  EXPECT_EQ(record->shadow->references.load(), 2);
  const uint32_t after[4] = {11, 21, 31, 41};
  ASSERT_TRUE(Write(record, after, 16, 0));
  EXPECT_NE(copy->shadow, record->shadow);
  EXPECT_EQ(std::memcmp(copy->shadow->data, before, 16), 0);
  EXPECT_EQ(std::memcmp(record->shadow->data, after, 16), 0);
  // A key the copy adds goes into its own index; the main table's stays as it was.
  ASSERT_NE(recording.FindOrCreate(4, 16), nullptr);
  EXPECT_EQ(manager_->Find(4), nullptr);
  EXPECT_EQ(recording.Find(3), copy);
  // The copy uploads into its own ring.
  EXPECT_NE(recording.GetBufferInfo(copy, Commands()).buffer, VK_NULL_HANDLE);
  EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(recording.GetRing()->hostPointer) + copy->bufferInfo.offset,
                        before, 16), 0);
}

TEST_F(LavapipeConstantBuffers, CountersDecayByFourPastTheLimit) {
  VulkanConstantBuffer* record = manager_->FindOrCreate(9, 16);
  record->useCount = 10000;
  record->bindCount = 8000;
  manager_->GetBufferInfo(record, Commands());
  EXPECT_EQ(record->useCount, 2500);
  EXPECT_EQ(record->bindCount, 2001);
}

TEST_F(LavapipeConstantBuffers, AFullRingGrowsAndKeepsEveryUpload) {
  std::vector<VulkanConstantBuffer*> records;
  for (int32_t k = 0; k < 40; ++k) records.push_back(manager_->FindOrCreate(k, 8192));
  VkBuffer firstBuffer = VK_NULL_HANDLE;
  for (int32_t k = 0; k < 40; ++k) {
    const uint32_t tag[2] = {static_cast<uint32_t>(k), 0xC0FFEEu};
    ASSERT_TRUE(Write(records[k], tag, 8, 0));
    const VkDescriptorBufferInfo info = manager_->GetBufferInfo(records[k], Commands());
    if (k == 0) firstBuffer = info.buffer;
    EXPECT_EQ(std::memcmp(RingBytes(records[k]), tag, 8), 0) << k;
  }
  // 40 x 8 KiB does not fit 256 KiB: the later records live in the ring's new buffer.
  EXPECT_NE(records[39]->bufferInfo.buffer, firstBuffer);
  EXPECT_EQ(records[0]->bufferInfo.buffer, firstBuffer);
}

}  // namespace
