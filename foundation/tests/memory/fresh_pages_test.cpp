// Getting a range ready for a full write must leave every byte as it was, the pages it shares at either
// end with neighbouring memory above all, whatever the range's alignment or size.
#include "foundation/memory/fresh_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint8_t PatternAt(size_t i) { return static_cast<uint8_t>(i * 31u + (i >> 12)); }

TEST(FreshPagesTest, PreparingARangeKeepsEveryByteInsideAndAround) {
  constexpr size_t kBuffer = 6u * 1024 * 1024;
  struct Case {
    const char* what;
    size_t offset;
    size_t bytes;
  };
  const Case cases[] = {
      {"starts and ends mid-page", 40, 4u * 1024 * 1024 + 123},
      {"page-sized steps from an odd start", 4096 + 8, 2u * 1024 * 1024},
      {"too small to be worth it", 17, 5000},
      {"empty", 100, 0},
      {"up to the end of the buffer", 3u * 1024 * 1024 + 1, 3u * 1024 * 1024 - 1},
  };
  std::vector<uint8_t> buffer(kBuffer);
  for (const Case& c : cases) {
    for (size_t i = 0; i < kBuffer; ++i) buffer[i] = PatternAt(i);
    PrepareRangeForFullWrite(buffer.data() + c.offset, c.bytes);
    size_t changed = 0;
    for (size_t i = 0; i < kBuffer; ++i) changed += buffer[i] != PatternAt(i);
    EXPECT_EQ(changed, 0u) << c.what;
    // The range is then written whole and reads back, and what lies around it stays.
    for (size_t i = 0; i < c.bytes; ++i) buffer[c.offset + i] = static_cast<uint8_t>(~PatternAt(c.offset + i));
    for (size_t i = 0; i < kBuffer; ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.bytes;
      const uint8_t expected = inside ? static_cast<uint8_t>(~PatternAt(i)) : PatternAt(i);
      if (buffer[i] != expected) ++changed;
    }
    EXPECT_EQ(changed, 0u) << c.what;
  }
  PrepareRangeForFullWrite(nullptr, kBuffer);
}

}  // namespace
