// The arena a JSON document's storage comes from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "serialization/json/json_arena.h"

namespace {

TEST(JsonArena, GrowsTheLastPieceInPlaceAndMovesOthersWithTheirBytes) {
  JsonArena arena;
  char* first = static_cast<char*>(arena.Malloc(24));
  std::memcpy(first, "first piece of text....", 24);
  char* last = static_cast<char*>(arena.Malloc(16));
  std::memcpy(last, "last piece.....", 16);
  EXPECT_EQ(arena.Realloc(last, 16, 64), last);
  EXPECT_STREQ(last, "last piece.....");
  // An earlier piece cannot grow over the last one.
  char* moved = static_cast<char*>(arena.Realloc(first, 24, 48));
  EXPECT_NE(moved, first);
  EXPECT_GE(moved, last + 64);
  EXPECT_STREQ(moved, "first piece of text....");
  EXPECT_EQ(arena.Realloc(moved, 48, 8), moved);
  EXPECT_EQ(arena.Malloc(0), nullptr);
}

TEST(JsonArena, ReservedRoomIsServedWithoutANewBlockAndClearGivesEverythingBack) {
  JsonArena arena;
  ASSERT_TRUE(arena.Reserve(100000));
  const size_t capacity = arena.Capacity();
  EXPECT_GE(capacity, 100000u);
  for (int i = 0; i < 1000; ++i) ASSERT_NE(arena.Malloc(96), nullptr);
  EXPECT_EQ(arena.Capacity(), capacity);
  // Pieces are 8-byte aligned whatever sizes come before them.
  void* odd = arena.Malloc(3);
  void* next = arena.Malloc(8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(odd) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(next) % 8, 0u);
  // A request larger than any block gets a block of its own.
  ASSERT_NE(arena.Malloc(1 << 20), nullptr);
  EXPECT_GT(arena.Capacity(), capacity + (1 << 20) - 1);
  arena.Clear();
  EXPECT_EQ(arena.Capacity(), 0u);
  EXPECT_NE(arena.Malloc(16), nullptr);
}

}  // namespace
