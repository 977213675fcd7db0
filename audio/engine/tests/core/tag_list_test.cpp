/*
 * Checks the list that holds metadata tags: how a unique tag is replaced, how text is stored, how
 * two lists merge and what a failed allocation leaves behind. The tests add tags and read them
 * back into a TagRecord, by name and index or with index -1, which hands out the updated tags one
 * after another. A read with -1 uses up the tag's updated mark, so the order of the reads matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

class TagListTest : public AudioMemoryTest {};

TEST_F(TagListTest, AUniqueTagAddedTwiceStaysOneAndReadsBackOnceUpdated) {
  TagList list;
  ASSERT_EQ(list.Add(3, "TITLE", "Song", 4, kTagDataText, true), kAudioOk);
  TagRecord record{};
  ASSERT_EQ(list.Get(nullptr, -1, &record), kAudioOk);
  EXPECT_EQ(list.Get(nullptr, -1, &record), kAudioTagNotFound) << "read once";
  // The read above used up the mark. Adding the same bytes again makes no second tag but sets the
  // mark once more.
  ASSERT_EQ(list.Add(3, "TITLE", "Song", 4, kTagDataText, true), kAudioOk);
  int32_t count = 0, updated = 0;
  ASSERT_EQ(list.Count(&count, &updated), kAudioOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(updated, 1) << "equal data still flags the tag";
  ASSERT_EQ(list.Add(3, "TITLE", "Other song", 10, kTagDataText, true), kAudioOk);
  ASSERT_EQ(list.Add(3, "COMMENT", "a", 1, kTagDataText, false), kAudioOk);
  ASSERT_EQ(list.Add(3, "COMMENT", "b", 1, kTagDataText, false), kAudioOk);
  ASSERT_EQ(list.Count(&count, nullptr), kAudioOk);
  // One TITLE, replaced in place, and two COMMENT tags, which are not unique and so both stay.
  EXPECT_EQ(count, 3);
  ASSERT_EQ(list.Get(nullptr, -1, &record), kAudioOk);
  EXPECT_STREQ(static_cast<const char*>(record.data), "Other song");
  ASSERT_EQ(list.Get(nullptr, -1, &record), kAudioOk);
  EXPECT_STREQ(static_cast<const char*>(record.data), "a");
  ASSERT_EQ(list.Get(nullptr, -1, &record), kAudioOk);
  EXPECT_STREQ(static_cast<const char*>(record.data), "b");
  EXPECT_EQ(list.Get(nullptr, -1, &record), kAudioTagNotFound);
  ASSERT_EQ(list.Get("COMMENT", 1, &record), kAudioOk) << "by name and index, updated or not";
  EXPECT_STREQ(static_cast<const char*>(record.data), "b");
  EXPECT_EQ(list.Get("COMMENT", 2, &record), kAudioTagNotFound);
  EXPECT_EQ(list.Get(nullptr, 0, nullptr), kAudioInvalidArgument);
}

TEST_F(TagListTest, TextTagsStoreTheirTerminators) {
  TagList list;
  const char16_t wide[] = u"hello";
  struct Case {
    int32_t type;
    const void* data;
    uint32_t length;
    uint32_t stored;
  };
  // Text gains one zero byte, 5 + 1 = 6, and 16-bit text gains two, 10 + 2 = 12. Type 0 keeps its
  // 3 bytes, so the terminator loop below does not run for it.
  const Case cases[] = {{kTagDataText, "abcde", 5, 6},
                        {kTagDataTextUtf8, "abcde", 5, 6},
                        {kTagDataText16, wide, 10, 12},
                        {kTagDataText16BigEndian, wide, 10, 12},
                        {0, "\x01\x02\x03", 3, 3}};
  int32_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(list.Add(1, "t", c.data, c.length, c.type, false), kAudioOk);
    TagRecord record{};
    // The tags share a name and are not unique, so the running index finds the one just added.
    ASSERT_EQ(list.Get("t", index++, &record), kAudioOk);
    EXPECT_EQ(record.length, c.stored) << c.type;
    const unsigned char* bytes = static_cast<const unsigned char*>(record.data);
    for (uint32_t i = c.length; i < c.stored; ++i) EXPECT_EQ(bytes[i], 0) << c.type;
  }
}

TEST_F(TagListTest, MergeUpdatesUniqueTagsAndAppendsTheRest) {
  TagList list, incoming;
  ASSERT_EQ(list.Add(2, "ARTIST", "x", 1, kTagDataText, true), kAudioOk);
  ASSERT_EQ(incoming.Add(2, "ARTIST", "yz", 2, kTagDataText, true), kAudioOk);
  ASSERT_EQ(incoming.Add(2, "GENRE", "g", 1, kTagDataText, false), kAudioOk);
  list.Merge(&incoming);
  int32_t count = 0;
  list.Count(&count, nullptr);
  // ARTIST is overwritten and GENRE appended, which makes 1 + 1 = 2; the incoming list is left
  // empty.
  EXPECT_EQ(count, 2);
  incoming.Count(&count, nullptr);
  EXPECT_EQ(count, 0);
  TagRecord record{};
  ASSERT_EQ(list.Get("ARTIST", 0, &record), kAudioOk);
  EXPECT_STREQ(static_cast<const char*>(record.data), "yz");
}

TEST_F(TagListTest, ATagWithoutMemoryIsNotAdded) {
  TestHeap::Get().Install();
  TagList list;
  for (int failing = 0; failing < 3; ++failing) {
    // The number of allocations so far is the index of the next one, so adding 0, 1 or 2 fails the
    // first, second or third that Add makes.
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + failing;
    EXPECT_EQ(list.Add(1, "name", "data", 4, kTagDataText, false), kAudioOutOfMemory) << failing;
    int32_t count = -1;
    list.Count(&count, nullptr);
    EXPECT_EQ(count, 0);
  }
  TestHeap::Get().failAllocation = -1;
  ASSERT_EQ(list.Add(1, "name", "data", 4, kTagDataText, true), kAudioOk);
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  // The new data needs its memory before the old is let go, or this failure would lose the tag's
  // text.
  EXPECT_EQ(list.Add(1, "name", "other", 5, kTagDataText, true), kAudioOutOfMemory);
  TagRecord record{};
  ASSERT_EQ(list.Get("name", 0, &record), kAudioOk);
  EXPECT_STREQ(static_cast<const char*>(record.data), "data") << "the old data stays";
}

TEST_F(TagListTest, ACodecInstanceMakesItsListWithTheFirstTag) {
  CodecInstance instance;
  EXPECT_EQ(instance.tags, nullptr);
  ASSERT_EQ(instance.AddTag(3, "ARTIST", "x", 1, kTagDataText, false), kAudioOk);
  ASSERT_NE(instance.tags, nullptr);
  TagRecord record{};
  ASSERT_EQ(instance.tags->Get("ARTIST", -1, &record), kAudioOk);
  EXPECT_EQ(record.kind, 3);
  EXPECT_EQ(record.dataType, kTagDataText);
}

}  // namespace
