/*
 * Checks what the audio module exposes to the rest of the program: the published interface, frame
 * hook slots 34, 68 and 77, and the registered types. The fixture supplies `manager` and the
 * recording `engine`, so a hook's effect is read from the engine's call log. The interface and the
 * hooks are reached through global getters, so a test that starts the module also stops it.
 */
#include <gtest/gtest.h>

#include "app/frame/frame_hooks.h"
#include "app/queries/audio_module_interface.h"
#include "audio/system/audio_module.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "objects/core/type_registry.h"

namespace {

using AudioModuleTest = AudioTest;

TEST_F(AudioModuleTest, StartPublishesTheInterfaceAndTheFrameHooksDriveTheManager) {
  ASSERT_EQ(GetAudioModuleInterface(), nullptr);
  StartAudioModule();
  AudioModuleInterface* module = GetAudioModuleInterface();
  ASSERT_NE(module, nullptr);
  ASSERT_NE(GetFrameHook(34), nullptr);
  ASSERT_NE(GetFrameHook(68), nullptr);
  ASSERT_NE(GetFrameHook(77), nullptr);
  Start();
  // Start makes engine calls of its own; emptying the log leaves the count below to the hook
  // alone.
  engine.ClearLog();
  GetFrameHook(68)();
  EXPECT_EQ(engine.Count("EngineUpdate"), 1u) << "slot 68 runs whether or not the world runs";
  EXPECT_EQ(module->GetOutputFlag(), 1);
  EXPECT_FALSE(module->IsAudioDisabled());
  EXPECT_TRUE(module->SelectOutputDevice(nullptr));
  StopAudioModule();
  EXPECT_EQ(GetAudioModuleInterface(), nullptr);
  EXPECT_EQ(GetFrameHook(34), nullptr);
  EXPECT_EQ(GetFrameHook(68), nullptr);
  EXPECT_EQ(GetFrameHook(77), nullptr);
}

TEST_F(AudioModuleTest, WithoutAManagerTheInterfaceAnswersAbsent) {
  // The slot is global, so the fixture's manager goes back in once the module has stopped.
  SetGlobalSlot(kSlotAudioSystemManager, nullptr);
  StartAudioModule();
  AudioModuleInterface* module = GetAudioModuleInterface();
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->IsAudioDisabled());
  EXPECT_EQ(module->GetOutputFlag(), 0);
  EXPECT_FALSE(module->SelectOutputDevice(nullptr));
  module->FrameUpdate();
  EXPECT_TRUE(engine.log.empty());
  StopAudioModule();
  SetGlobalSlot(kSlotAudioSystemManager, manager);
}

TEST_F(AudioModuleTest, TheClassesAreRegisteredUnderTheirIds) {
  TypeRegistry* registry = GetTypeRegistry();
  ASSERT_NE(registry, nullptr);
  // This local is a type record and hides the fixture's member of the same name.
  const TypeInfo* manager = registry->FindTypeById(11);
  const TypeInfo* base = registry->FindTypeById(271);
  const TypeInfo* asset = registry->FindTypeById(83);
  EXPECT_EQ(manager, &AudioSystemManager::typeInfo);
  EXPECT_EQ(base, &SoundAssetBase::typeInfo);
  EXPECT_EQ(asset, &SoundAsset::typeInfo);
}

}  // namespace
