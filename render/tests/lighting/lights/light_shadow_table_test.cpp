// A camera's table of light shadows: entries by light id, an existing entry kept on insert, and the
// targets given back to the pool when the camera's render ends.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/surface_target_map.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

// Drives one table of light shadows with targets taken from the shared pool. Set-up has the device
// accept render targets before a test asks for them, and the test then follows two targets from
// the pool into entries and back again. The table functions are static and take the table as an
// argument, null included, and tear-down destroys the table before the pool its entries draw on.
class LightShadowTableTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_TRUE(AllowRenderTargetsOfEveryFormat());
    device->ClearAnswer(kRenderDeviceOperationCanCreateRenderTarget);
  }
  void TearDown() override {
    LightShadowTable::Destroy(table);
    DestroyRenderTargetPool();
    TextureTest::TearDown();
  }
  LightShadowTable* table = LightShadowTable::Create();
};

TEST_F(LightShadowTableTest, EntriesByLightIdAndTheirTargetsGoBackToThePool) {
  ASSERT_NE(table, nullptr);
  RenderTarget* first = GetRenderTargetPool().Acquire(64, 64, 2, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  RenderTarget* second = GetRenderTargetPool().Acquire(32, 32, 2, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  LightShadowEntry entry{};
  entry.shadowMap = first;
  entry.values.parameters = {1, 2, 3, 4};
  EXPECT_TRUE(LightShadowTable::Insert(table, entry, 40));
  entry.shadowMap = second;
  entry.values.parameters = {5, 6, 7, 8};
  EXPECT_TRUE(LightShadowTable::Insert(table, entry, 7));
  // A second insert under a known id keeps the first entry.
  LightShadowEntry other{};
  // An insert that keeps the old entry still returns true, so the result does not tell whether the
  // new values were stored.
  EXPECT_TRUE(LightShadowTable::Insert(table, other, 40));
  ASSERT_NE(LightShadowTable::Find(table, 40), nullptr);
  EXPECT_EQ(LightShadowTable::Find(table, 40)->shadowMap, first);
  EXPECT_EQ(LightShadowTable::Find(table, 40)->values.parameters.x, 1.0f);
  EXPECT_EQ(LightShadowTable::Find(table, 7)->values.parameters.w, 8.0f);
  EXPECT_EQ(LightShadowTable::Find(table, 8), nullptr);
  // Id 7 was inserted second yet sits in node 0, ahead of 40, so node order is not insertion
  // order.
  EXPECT_EQ(table->nodes[0].lightId, 7);

  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 2u);
  // Releasing gives back both targets, which takes the in-use count from 2 to 0, and it also
  // empties the table.
  LightShadowTable::ReleaseAll(table);
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 0u);
  EXPECT_EQ(LightShadowTable::Find(table, 40), nullptr);
  LightShadowTable::Destroy(nullptr);
  EXPECT_EQ(LightShadowTable::Find(nullptr, 1), nullptr);
}

}  // namespace
