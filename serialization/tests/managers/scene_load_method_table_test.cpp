// The scene-load method table's class callbacks put its handlers on the scene loader's event lists
// (before and after activation) and take them off again; here without a managed runtime, so only
// the table's own checks of its indices show that a handler ran.
#include "serialization/managers/scene_load_method_table.h"

#include <gtest/gtest.h>

#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/tests/test_support.h"

namespace {

void FireSceneLoad(uint32_t list, int32_t mode) {
  LoadActivationQueue* queue = nullptr;
  InvokeAllWith3(GetEngineEventList(list), int32_t{1}, queue, mode);
}

TEST(SceneLoadMethodTableClass, ItsHandlersRunOnTheSceneEventListsWhileTheClassIsRegistered) {
  ASSERT_TRUE(DefineSceneLoadMethodTableClass());
  ASSERT_TRUE(StartObjectSystem());
  auto* table = static_cast<SceneLoadMethodTable*>(
      CreateObjectOfType(&SceneLoadMethodTable::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(table, nullptr);
  table->beforeListA.PushBack(5);  // no such method entry: a warning each time the list runs
  table->afterListB.PushBack(-1);
  SetGlobalSlot(kSceneLoadMethodTableSlot, table);
  {
    ReportRecorder reports;
    for (int32_t mode : {1, 3, 5}) {
      FireSceneLoad(kEventListSceneActivating, mode);
      FireSceneLoad(kEventListSceneLoaded, mode);
    }
    EXPECT_EQ(reports.Count(), 0u);
    FireSceneLoad(kEventListSceneActivating, 2);
    FireSceneLoad(kEventListSceneLoaded, 4);
    ASSERT_EQ(reports.Count(), 2u);
    for (const ReportRecorder::Entry& entry : reports.entries) EXPECT_NE(entry.flags & kReportWarning, 0u);
  }
  SetGlobalSlot(kSceneLoadMethodTableSlot, nullptr);
  DestroyObjectNow(table);
  StopObjectSystem();
  UndefineCoreClass(kClassIdSceneLoadMethodTable);
  EXPECT_EQ(GetEngineEventList(kEventListSceneActivating).count, 0u);
  EXPECT_EQ(GetEngineEventList(kEventListSceneLoaded).count, 0u);
}

}  // namespace
