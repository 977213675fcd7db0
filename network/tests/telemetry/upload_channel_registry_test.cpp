// The registry as a global manager in its slot: one channel per kind, the active list stepped by
// its frame hook, and every channel closed and released when the registry goes.
#include "network/telemetry/upload_channel_registry.h"

#include <gtest/gtest.h>

#include "app/frame/frame_hooks.h"
#include "foundation/tests/files/file_test_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"

namespace {

class UploadChannelRegistryTest : public FileLayerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartObjectSystem(&RegisterUploadChannelRegistryClass));
    registry_ = static_cast<UploadChannelRegistry*>(
        CreateObjectOfType(&UploadChannelRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(registry_, nullptr);
    SetGlobalSlot(kSlotUploadChannelRegistry, registry_);
  }
  void TearDown() override {
    SetGlobalSlot(kSlotUploadChannelRegistry, nullptr);
    if (registry_ != nullptr) DestroyObjectNow(registry_);
    StopObjectSystem();
  }
  UploadChannelRegistry* registry_ = nullptr;
};

TEST_F(UploadChannelRegistryTest, OneChannelPerKindAndTheActiveListFollowsTheFrames) {
  EXPECT_EQ(GetUploadChannelRegistry(), registry_);
  EXPECT_EQ(GetFrameHook(kFrameHookUploadChannels), &UpdateUploadChannels);
  UploadChannel* telemetry = registry_->GetOrCreateChannel(1);
  ASSERT_NE(telemetry, nullptr);
  EXPECT_EQ(registry_->GetOrCreateChannel(1), telemetry);
  EXPECT_EQ(registry_->GetOrCreateChannel(0), nullptr);
  EXPECT_EQ(registry_->GetOrCreateChannel(3), nullptr);
  UploadChannel* transient = registry_->GetOrCreateChannel(2);
  ASSERT_NE(transient, nullptr);
  EXPECT_EQ(registry_->GetChannelCount(), 2u);

  telemetry->SetRootFolder(CoreString(root_.c_str()));
  transient->SetRootFolder(CoreString(root_.c_str()));
  ASSERT_TRUE(telemetry->Open(CoreString("game"), 0));
  ASSERT_TRUE(transient->Open(CoreString("game"), 0));
  EXPECT_EQ(registry_->GetActiveCount(), 2u);
  UpdateUploadChannels();  // the frame hook: kind 2 is finished at once
  EXPECT_EQ(registry_->GetActiveCount(), 1u);
  EXPECT_EQ(registry_->GetChannelCount(), 2u);
  UpdateUploadChannels();
  EXPECT_EQ(registry_->GetActiveCount(), 1u);
  ASSERT_TRUE(telemetry->StartQueue(CoreString("{}"), 10, 30));
  UploadEvent* event = UploadEvent::Create("{}", 2, 0);
  ASSERT_TRUE(telemetry->SubmitEvent(event));
  event->Release();
  // Destroying the registry closes and releases both channels, one still open with its worker.
  DestroyObjectNow(registry_);
  registry_ = nullptr;
  SetGlobalSlot(kSlotUploadChannelRegistry, nullptr);
  EXPECT_NE(GetFrameHook(kFrameHookUploadChannels), &UpdateUploadChannels);
}

}  // namespace
