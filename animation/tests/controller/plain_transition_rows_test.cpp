#include "animation/controller/plain_transition_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Every count the rows take, over stored bytes of every value (flags other than 0 and 1, padding
// other than 0, destinations on both sides of the limit), against records made byte by byte.
TEST(PlainTransitionRows, GiveTheRecordsAndSlotsOfTheStoredTransitions) {
  constexpr uint32_t kLimit = 40;
  for (uint32_t count = 0; count <= 16; ++count) {
    for (uint32_t outsideAt : {0u, 1u, 5u, 6u, 15u, 99u}) {
      std::vector<uint8_t> stored(16 * 44 + 64);
      for (size_t k = 0; k < stored.size(); ++k) stored[k] = static_cast<uint8_t>(k * 37 + count * 11 + 1);
      bool outsideExpected = false;
      for (uint32_t t = 0; t < count; ++t) {
        uint8_t* transition = stored.data() + 44 * t;
        std::memset(transition, 0, 4);  // no conditions
        const uint32_t destination = t == outsideAt ? kLimit + t : t % kLimit;
        std::memcpy(transition + 4, &destination, 4);
        outsideExpected = outsideExpected || destination >= kLimit;
        transition[32] = static_cast<uint8_t>(t % 3 == 0 ? 0 : 0x80);  // first flags
        transition[41] = static_cast<uint8_t>(t % 2 == 0 ? 0 : 2);     // second flags
      }
      // The slots, the records and the room the rows may write past them.
      std::vector<uint8_t> memory(64 + 16 * 48 + 64, 0xCD);
      auto* slots = reinterpret_cast<int32_t*>(memory.data());
      uint8_t* records = memory.data() + 4 * count;
      bool outside = false;
      if (!WritePlainTransitionRows(stored.data(), count, kLimit, records, slots, &outside)) {
        GTEST_SKIP() << "the processor lacks the wide registers";
      }
      EXPECT_EQ(outside, outsideExpected) << count << " " << outsideAt;
      for (uint32_t t = 0; t < count; ++t) {
        int32_t slot;
        std::memcpy(&slot, memory.data() + 4 * t, 4);
        EXPECT_EQ(slot, static_cast<int32_t>(4 * count + 44 * t)) << count << " " << t;
        const uint8_t* in = stored.data() + 44 * t;
        uint8_t expected[48] = {};
        std::memcpy(expected + 8, in + 4, 40);
        for (int flag : {36, 37, 44, 45}) expected[flag] = in[flag - 4] != 0 ? 1 : 0;
        for (int padding : {38, 39, 46, 47}) expected[padding] = 0;
        EXPECT_EQ(std::memcmp(records + 48 * t, expected, 48), 0) << count << " " << t;
      }
    }
  }
}

}  // namespace
