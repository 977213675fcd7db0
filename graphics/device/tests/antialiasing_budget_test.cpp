#include <gtest/gtest.h>

#include "graphics/device/antialiasing_budget.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

// 128 MiB of video memory: min(131072 - 16384, 262144, 65536) = 65536 KiB.
struct BudgetCaps : GraphicsCapabilities {
  explicit BudgetCaps(float megabytes) { videoMemoryMegabytes = megabytes; }
};

}  // namespace

TEST(AntialiasingBudget, HalvesUntilTheSurfacesFit) {
  BudgetCaps caps(128.0f);
  EXPECT_EQ(GetAntialiasingBudgetKiB(caps), 65536);
  // The two estimates come to 44 and 24 bytes a pixel, which is 5 per sample plus 4. 89100 KiB
  // exceeds the budget of 65536 and 48600 does not, so 8 is halved just once.
  EXPECT_EQ(EstimateAntialiasingMemoryKiB(1920, 1080, 4, 4, 1, 8), 89100);
  EXPECT_EQ(EstimateAntialiasingMemoryKiB(1920, 1080, 4, 4, 1, 4), 48600);
  EXPECT_EQ(ClampAntialiasingToMemory(caps, 1920, 1080, 4, 4, 1, 8), 4);

  struct Case {
    float megabytes;
    int32_t width, height, requested, expected;
  } cases[] = {
      {2048.0f, 1920, 1080, 8, 8},  // budget 262144: 8 samples fit
      {2048.0f, 1920, 1080, 1, 0},  // one sample is no multisampling
      {2048.0f, 1920, 1080, 0, 0},
      {40.0f, 1920, 1080, 8, 0},    // budget 20480 KiB: halving ends at 1
      {40.0f, 1920, 1080, 3, 0},    // 3 does not fit and halves to 1
      {128.0f, 1920, 1080, 3, 3},   // counts need not be powers of two
  };
  for (const Case& c : cases) {
    BudgetCaps record(c.megabytes);
    EXPECT_EQ(ClampAntialiasingToMemory(record, c.width, c.height, 4, 4, 4, c.requested), c.expected)
        << c.megabytes << " MiB, " << c.requested;
  }
}

TEST(AntialiasingBudget, QueriesThatForbidMultisamplingGiveNone) {
  BudgetCaps caps(2048.0f);
  SetVrPresentingQuery([](const GraphicsCapabilities&) { return true; });
  EXPECT_EQ(ClampAntialiasingToMemory(caps, 640, 480, 4, 4, 4, 8), 0);
  SetVrPresentingQuery(nullptr);
  SetAutomaticMultisamplingAllowedQuery([](const GraphicsCapabilities&) { return false; });
  EXPECT_EQ(ClampAntialiasingToMemory(caps, 640, 480, 4, 4, 4, 8), 0);
  SetAutomaticMultisamplingAllowedQuery(nullptr);
  // With both queries cleared the same call keeps all 8 samples, so the zeros above came from the
  // queries and not from the budget.
  EXPECT_EQ(ClampAntialiasingToMemory(caps, 640, 480, 4, 4, 4, 8), 8);
}
