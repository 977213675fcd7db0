// The monitor rows called from C# over a table of two displays side by side (800 x 600 at the
// origin, 1024 x 768 to its right) and activation services that accept every step: sizes by
// index, an index outside the table (negative too) that writes and activates nothing, an activation
// limited to the monitor's size, a window placement that answers false and the display under a
// point.
#include <gtest/gtest.h>

#include <cstring>

#include "app/window/monitor_table.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

int gMoves = 0;

bool Accept() { return true; }
bool AcceptOutput(int32_t) { return true; }
OsWindow NoMainWindow() { return 0; }
bool AcceptMove(OsWindow, int32_t, int32_t, int32_t, int32_t, bool resize) {
  if (resize) ++gMoves;
  return true;
}

class MonitorTableBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    OsDisplayAdapter adapters[2] = {};
    OsMonitor monitors[2] = {};
    std::strcpy(adapters[0].name, "first");
    std::strcpy(adapters[1].name, "second");
    for (OsDisplayAdapter& adapter : adapters) adapter.attachedToDesktop = adapter.hasSettings = true;
    monitors[0] = {"first", 0, 0, 800, 600};
    monitors[1] = {"second", 800, 0, 1824, 768};
    BuildMonitorTable(adapters, 2, monitors, 2);
    SetDisplayActivationServices({&Accept, &NoMainWindow, &AcceptOutput, &AcceptMove, nullptr});
    gMoves = 0;
  }
  void TearDown() override {
    SetDisplayActivationServices({});
    BuildMonitorTable(nullptr, 0, nullptr, 0);
    BindingTest::TearDown();
  }
};

TEST_F(MonitorTableBindings, SizesActivationPlacementAndThePointLookUp) {
  ASSERT_EQ(GetMonitorCount(), 2);
  EXPECT_TRUE(RunManaged("MonitorTableTests:SizesActivationPlacementAndThePointLookUp"));
  EXPECT_EQ(gMoves, 1);
  const MonitorRecord* second = GetMonitorInfoByIndex(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->windowLeft, 810);
  EXPECT_EQ(second->windowTop, 20);
}

}  // namespace
