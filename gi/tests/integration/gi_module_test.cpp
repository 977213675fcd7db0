// The GI module's start and stop: the bridge, the manager published as the module interface, the
// stop in the before-destroy list and frame slot 74, and the order of the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_module.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/module_interfaces.h"

namespace {

// The runtime's worker allocates through the bridge too, so the record is shared between threads.
std::mutex gEventsLock;
std::vector<std::string> gEvents;
void Record(const char* event) {
  std::lock_guard<std::mutex> hold(gEventsLock);
  gEvents.push_back(event);
}

TEST(GiModuleTest, StopDestroysTheRuntimeBeforeTheAllocatorGoes) {
  gEvents.clear();
  SetGiModuleObserver(&Record);
  const uint32_t listed = GetEngineEventList(kEventListBeforeDestroyAllObjects).count;
  const uint32_t sceneLoaded = GetEngineEventList(kEventListSceneLoaded).count;
  ASSERT_EQ(StartGiModule(), 1);
  // The scene's GI data is reloaded on every scene load, and the gather services answer.
  EXPECT_EQ(GetEngineEventList(kEventListSceneLoaded).count, sceneLoaded + 1);
  EXPECT_NE(GiGetEngineServices().wordOutputSize, GiAbsentEngineServices().wordOutputSize);
  GiEngineManager* manager = GetGiManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(IsGiModuleAvailable());
  EXPECT_EQ(GetGiModuleInterface(), static_cast<GiModuleInterface*>(manager));
  EXPECT_NE(GiGetAllocator(), nullptr);
  EXPECT_EQ(GetEngineEventList(kEventListBeforeDestroyAllObjects).count, listed + 1);
  EXPECT_EQ(GetFrameHook(kSlotGlobalIllumination), &UpdateGiModuleFrame);

  // A real runtime context, created on demand by the synchronisation.
  // Its QXIW object's first slot holds a block of its data record.
  AddGiSystemEntry(*manager, GiTestKey(1), GiTestKey(11));
  GiDataSlot& slot = manager->dataStore.FindSystem(GiTestKey(1))->iwObject->slots[0];
  slot.blob = GiAllocate(16, 16, __FILE__, __LINE__, "test");
  for (uint8_t i = 0; i < 16; ++i) static_cast<uint8_t*>(slot.blob)[i] = static_cast<uint8_t>(i * 3);
  slot.byteSize = 16;
  slot.kind = kGiDataKindIw;
  manager->wantedSystems.Add({GiTestKey(1), GiTestKey(11)});
  manager->SyncSystems(manager->wantedSystems, true);
  ASSERT_NE(manager->runtime, nullptr);
  // The systems enter the scheduler's table on its worker, which allocates there too.
  manager->runtime->Synchronize();
  EXPECT_NE(static_cast<GiEngineSystem*>(manager->systemMap.at(GiTestKey(11)))->CurrentOutput(), nullptr);
  // The data record's blocks as the runtime's copy-out query gives them: the slot's bytes, and
  // nothing for an empty slot.
  GiRuntimeManager* runtime = GiContextRuntimeManager(manager->runtime);
  uint32_t bytes = 0;
  void* copy = runtime->GetSystemBlock(GiTestKey(11), 0, &bytes);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(std::memcmp(copy, slot.blob, 16), 0);
  GiFree(copy, __FILE__, __LINE__, "test");
  EXPECT_EQ(runtime->GetSystemBlock(GiTestKey(11), 1, &bytes), nullptr);
  EXPECT_EQ(bytes, 0u);
  {
    std::lock_guard<std::mutex> hold(gEventsLock);
    EXPECT_GT(std::count(gEvents.begin(), gEvents.end(), "allocate"), 0);
  }

  GetEngineEventList(kEventListBeforeDestroyAllObjects).InvokeAll();
  EXPECT_EQ(GetGiManager(), nullptr);
  EXPECT_EQ(GetGiModuleInterface(), nullptr);
  EXPECT_EQ(GiGetAllocator(), nullptr);
  const auto uninstall = std::find(gEvents.begin(), gEvents.end(), "uninstall");
  ASSERT_NE(uninstall, gEvents.end());
  // Everything the runtime took, its worker's blocks included, went back through the bridge before
  // it was uninstalled.
  EXPECT_EQ(std::count(gEvents.begin(), uninstall, "free"), std::count(gEvents.begin(), uninstall, "allocate"));
  EXPECT_EQ(std::count(uninstall, gEvents.end(), "free"), 0);
  EXPECT_EQ(gEvents.back(), "bridge freed");
  EXPECT_EQ(GetEngineEventList(kEventListSceneLoaded).count, sceneLoaded);
  EXPECT_EQ(GiGetEngineServices().wordOutputSize, GiAbsentEngineServices().wordOutputSize);

  // The hook stays and finds nothing; a second stop does nothing.
  gEvents.clear();
  UpdateGiModuleFrame();
  StopGiModule();
  EXPECT_TRUE(gEvents.empty());

  SetGiModuleObserver(nullptr);
  CallbackList& list = GetEngineEventList(kEventListBeforeDestroyAllObjects);
  list.Remove(list.entries[listed].function);
  SetFrameHook(kSlotGlobalIllumination, nullptr);
}

}  // namespace
