// Memory tests on the real heaps, so that the system allocator's failure hook is reached: engine
// memory that cannot be had (the manager's allocate and reallocate callbacks answer null, the engine
// then refuses with 43, and the block the engine had stays valid), and a stored count that would ask
// for gigabytes.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/components/audio_filters.h"
#include "audio/system/audio_system_manager.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "platform/os/system_allocator.h"
#include "serialization/tests/stored_object.h"

namespace {

constexpr size_t kLimit = 64u << 20;

TEST(AudioEngineMemoryTest, RefusedEngineMemoryIsNullAndLeavesTheOldBlock) {
  void* block = AudioSystemManager::EngineAllocate(256, 2, 0);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 256);
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_EQ(AudioSystemManager::EngineAllocate(kLimit + 1, 4, 0), nullptr);
    EXPECT_EQ(AudioSystemManager::EngineReallocate(block, kLimit + 1, 2, 0), nullptr);
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(static_cast<unsigned char*>(block)[255], 0x5A) << "the engine's block is untouched";
  AudioSystemManager::EngineFree(block, 2, 0);
}

size_t gLargestRequest = 0;
bool RecordRequest(size_t size, void*) {
  if (size > gLargestRequest) gLargestRequest = size;
  return false;
}

TEST(AudioComponentMemoryTest, AHugeStoredCurveKeyCountIsRefusedWithoutAnAllocation) {
  ASSERT_TRUE(StartObjectSystem(&RegisterAudioFilterClasses));
  auto* lowPass = static_cast<LowPassFilter*>(
      CreateObjectOfType(&LowPassFilter::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  lowPass->SetCutoffFrequency(1000.0f);
  StoredObject stored;
  stored.Store(*lowPass, "LowPassFilter");
  std::vector<uint8_t> bytes = stored.Bytes();
  // The key count is the word 1 just before the one key (time 0, then its value).
  const CurveKey key = lowPass->cutoffCurve.keys.data[0];
  size_t countAt = bytes.size();
  for (size_t i = 0; i + 12 <= bytes.size(); ++i) {
    int32_t count;
    float time, value;
    std::memcpy(&count, &bytes[i], 4);
    std::memcpy(&time, &bytes[i + 4], 4);
    std::memcpy(&value, &bytes[i + 8], 4);
    if (count == 1 && time == key.time && value == key.value) countAt = i;
  }
  ASSERT_LT(countAt, bytes.size());
  const int32_t huge = 0x10000000;
  std::memcpy(&bytes[countAt], &huge, 4);
  stored.SetBytes(bytes);
  auto* copy = static_cast<LowPassFilter*>(
      CreateObjectOfType(&LowPassFilter::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ReportCapture reports;
  gLargestRequest = 0;
  SetSystemAllocationFailureHook(&RecordRequest, nullptr);
  // The hook sees a large request (so its silence below means something).
  void* control = AllocateTagged(kLimit * 2, 16, kMemoryTagDefault, 0, __FILE__, __LINE__);
  const size_t controlSeen = gLargestRequest;
  FreeTagged(control, kMemoryTagDefault);
  gLargestRequest = 0;
  stored.ReadBinary<BinaryReader>(*copy);
  SetSystemAllocationFailureHook(nullptr, nullptr);
  EXPECT_GE(controlSeen, kLimit * 2);
  EXPECT_TRUE(stored.failed);
  EXPECT_LT(gLargestRequest, kLimit) << "no allocation sized by the count";
  ASSERT_FALSE(reports.reports.empty());
  EXPECT_NE(reports.Last().find("cut short"), std::string::npos) << reports.Last();
  ASSERT_EQ(copy->cutoffCurve.keys.size, 1u) << "the default curve";
  DestroyObjectNow(copy);
  DestroyObjectNow(lowPass);
  StopObjectSystem();
}

}  // namespace
