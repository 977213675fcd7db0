// The UI frame's managed event over the real runtime: the module's class cache finds the engine
// assembly's raising method, the roots' frame update raises the scripts' event once per call, a
// throwing handler is logged without stopping the next frame, and nothing runs when no call is
// installed.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "ui/tree/ui_manager.h"
#include "ui/tree/ui_script_classes.h"

namespace {

class UiManagedPreRenderTest : public ScriptManagerTest {
 protected:
  void SetUp() override {
    RegisterUiScriptClasses();
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
  }
  void TearDown() override {
    SetUiManagedPreRenderCall(nullptr);
    ScriptManagerTest::TearDown();
  }
  int32_t ReceivedEvents() {
    ManagedMethodRef ref = FindMethodByName(ScriptClass("UiFrameProbe"), "Received");
    ManagedMethodCall call;
    call.Construct(ref.method, false);
    ManagedObject* exception = nullptr;
    const auto result = static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
    EXPECT_EQ(exception, nullptr);
    return result;
  }
};

TEST_F(UiManagedPreRenderTest, TheFrameUpdateRaisesTheScriptsEventOncePerCall) {
  const UiScriptClasses* classes = GetUiBindingClassCache();
  ASSERT_NE(classes, nullptr);
  EXPECT_NE(classes->raiseBeforeBatches, nullptr);
  InvokeStatic("UiFrameProbe", "Subscribe");

  // Not installed: the frame update calls nothing.
  SetUiManagedPreRenderCall(nullptr);
  UiManager::UpdateRoots();
  EXPECT_EQ(ReceivedEvents(), 0);

  SetUiManagedPreRenderCall(&CallUiManagedPreRender);
  UiManager::UpdateRoots();
  EXPECT_EQ(ReceivedEvents(), 1);
  UiManager::UpdateRoots();
  EXPECT_EQ(ReceivedEvents(), 2);
  // A throwing handler stops nothing: the next frame raises the event again.
  InvokeStatic("UiFrameProbe", "ThrowNext");
  {
    ReportCapture reports;
    UiManager::UpdateRoots();
  }
  EXPECT_EQ(ReceivedEvents(), 3);
  UiManager::UpdateRoots();
  EXPECT_EQ(ReceivedEvents(), 4);
  InvokeStatic("UiFrameProbe", "Unsubscribe");
  UiManager::UpdateRoots();
  EXPECT_EQ(ReceivedEvents(), 4);
}

}  // namespace
