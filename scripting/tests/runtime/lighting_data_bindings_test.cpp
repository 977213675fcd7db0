// The lighting data holder's scale bindings called from C#, over a settings block registered as the
// holder registers its own, and with none.
#include <gtest/gtest.h>

#include "render/lighting/lighting_data/lighting_data_holder.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

// Runs managed test methods against a settings block that the fixture owns, then reads the block's
// values from C++ to see what the managed calls left behind. SetUp initializes the block before it
// registers the records, and TearDown withdraws the registration before the members it points to
// are destroyed.
class LightingDataBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    settings.Init();
    records = {&table, &settings};
    SetLightingDataHolderRecords(&records);
  }
  void TearDown() override {
    SetLightingDataHolderRecords(nullptr);
    BindingTest::TearDown();
  }

  LightingDataTable table;
  LightingDataSettings settings{};
  LightingDataHolderRecords records{};
};

TEST_F(LightingDataBindings, SecondScaleClampsIntoItsRangeWithAWarning) {
  EXPECT_TRUE(RunManaged("LightingDataTests:SecondScaleClampsWithAWarning"));
  EXPECT_EQ(2.25f, settings.values[1]);
  EXPECT_EQ(1.0f, settings.values[0]);
  EXPECT_EQ(1.0f, settings.values[3]);
}

TEST_F(LightingDataBindings, FourthScaleIsStoredAsGiven) {
  EXPECT_TRUE(RunManaged("LightingDataTests:FourthScaleIsStoredUnchanged"));
  EXPECT_EQ(-3.5f, settings.values[3]);
  EXPECT_EQ(1.0f, settings.values[1]);
}

TEST_F(LightingDataBindings, WithoutAHolderTheScalesAreZeroAndUntouched) {
  // Takes back what SetUp registered while the block itself stays alive. The values of 1 below
  // therefore show that the managed calls did not reach it.
  SetLightingDataHolderRecords(nullptr);
  EXPECT_TRUE(RunManaged("LightingDataTests:WithoutAHolderNothingHappens"));
  EXPECT_EQ(1.0f, settings.values[1]);
  EXPECT_EQ(1.0f, settings.values[3]);
}

}  // namespace
