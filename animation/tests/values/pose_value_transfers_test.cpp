#include <gtest/gtest.h>

#include <cstdint>

#include "animation/values/pose_value_transfers.h"

namespace {

// Two positions, one rotation, no scales; only the counts are read by the check.
AnimatedValueArray ValuesWithCounts() {
  AnimatedValueArray values{};
  values.positions.count = 2;
  values.rotations.count = 1;
  values.scales.count = 0;
  return values;
}

TEST(NodeBindingsFitValues, RefusesASlotOnePastTheEndOfItsKind) {
  const AnimatedValueArray values = ValuesWithCounts();
  struct Case {
    NodeValueBinding second;
    bool fits;
  };
  const Case cases[] = {
      {{1, 0, -1}, true},    // the last slot of each kind
      {{-1, -1, -1}, true},  // nothing animated
      {{2, -1, -1}, false},  // one past the positions
      {{-1, 1, -1}, false},  // one past the rotations
      {{-1, -1, 0}, false},  // a scale where there are none
      {{-2, -1, -1}, false}, // negative but not the unbound mark
  };
  for (const Case& c : cases) {
    const NodeValueBinding bindings[2] = {{0, -1, -1}, c.second};
    EXPECT_EQ(NodeBindingsFitValues(bindings, 2, values), c.fits)
        << c.second.position << " " << c.second.rotation << " " << c.second.scale;
    // Only the nodes counted are looked at.
    EXPECT_TRUE(NodeBindingsFitValues(bindings, 1, values));
  }
}

TEST(NodeBindingsFitValues, MissingBindingsFitOnlyAnEmptySkeleton) {
  const AnimatedValueArray values = ValuesWithCounts();
  EXPECT_TRUE(NodeBindingsFitValues(nullptr, 0, values));
  EXPECT_FALSE(NodeBindingsFitValues(nullptr, 3, values));
}

}  // namespace
