// The stepping lower bound over sorted key arrays: the small cases by hand, then agreement with
// std::lower_bound on random arrays with duplicates and keys above 2^63 in their first half.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gi/integration/gi_keys.h"
#include "gi/runtime/manager/guid_object_table.h"

namespace {

GiHashKey Key(uint64_t first, uint64_t second = 0) { return MakeGiHashKey(first, second); }

TEST(FindGuidRecord, SmallArrays) {
  const GiHashKey a = Key(1), b = Key(2), c = Key(3);
  struct Case {
    std::vector<GiHashKey> keys;
    GiHashKey key;
    int32_t expected;
  };
  const Case cases[] = {
      {{}, b, 0},
      {{a}, b, 1},
      {{a}, a, 0},
      {{b}, a, 0},
      {{a, b, b, c}, b, 1},
      {{a, b, b, c}, Key(4), 4},
      {{a, b, b, c}, Key(0), 0},
      {{a, a, a, a, a}, a, 0},
      // Ordered by the first half, then the second, both unsigned.
      {{Key(1, 5), Key(1, ~0ull), Key(~0ull, 0)}, Key(1, 6), 1},
      {{Key(1, 5), Key(1, ~0ull), Key(~0ull, 0)}, Key(1ull << 63, 0), 2},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(FindGuidRecord(test.keys.data(), static_cast<uint32_t>(test.keys.size()), test.key), test.expected)
        << "array of " << test.keys.size();
  }
}

TEST(FindGuidRecord, AgreesWithTheStandardLowerBound) {
  std::mt19937_64 random(253);
  for (int round = 0; round < 10000; ++round) {
    const size_t n = random() % 301;
    // Few distinct values, so that duplicates are common; half of them have bit 63 set.
    const uint64_t distinct = 1 + random() % 64;
    auto draw = [&] {
      const uint64_t value = random() % (distinct + 1);
      const uint64_t high = (value & 1) != 0 ? 1ull << 63 : 0;
      return Key(high | (value >> 1), value % 3);
    };
    std::vector<GiHashKey> keys(n);
    for (GiHashKey& key : keys) key = draw();
    std::sort(keys.begin(), keys.end(), GiHashKeyLess);
    for (int probe = 0; probe < 4; ++probe) {
      const GiHashKey key = probe == 0 && n != 0 ? keys[random() % n] : draw();
      const auto expected = std::lower_bound(keys.begin(), keys.end(), key, GiHashKeyLess) - keys.begin();
      ASSERT_EQ(FindGuidRecord(keys.data(), static_cast<uint32_t>(n), key), expected) << "round " << round;
    }
  }
}

}  // namespace
