/*
 * Exercises an intrusive list that closes into a ring through a head which is itself a node, so a
 * walk starts at the head's next and ends on coming back to the head. Nodes and the ints their
 * owner pointers name live on the test's stack, and the list just links them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/core/audio_list.h"

namespace {

std::vector<int> OwnersInOrder(const AudioListNode& list) {
  std::vector<int> owners;
  for (const AudioListNode* node = list.next; node != &list; node = node->next)
    owners.push_back(*static_cast<int*>(node->owner));
  return owners;
}

TEST(AudioListTest, SortedInsertionKeepsEqualKeysInOrder) {
  AudioListNode list;
  int ids[] = {0, 1, 2, 3};
  uint32_t keys[] = {5, 3, 5, 9};
  AudioListNode nodes[4];
  for (int i = 0; i < 4; ++i) {
    nodes[i].owner = &ids[i];
    // The search starts at the first linked node. The second key 5 (id 2) passes the equal key of
    // id 0 and stops before the end, giving 1, 0, 2 until 9 is appended.
    AudioList::InsertSorted(&nodes[i], list.next, &list, keys[i]);
  }
  // 3, then the first 5, the second 5, then 9.
  EXPECT_EQ(OwnersInOrder(list), (std::vector<int>{1, 0, 2, 3}));
  for (const AudioListNode* node = list.next; node != &list; node = node->next) EXPECT_EQ(node->next->prev, node);
}

TEST(AudioListTest, LargestKeyFindsNoPlace) {
  AudioListNode list;
  AudioListNode node;
  // The no-key value is refused as a sort key, while one less still finds a place.
  AudioList::InsertSorted(&node, list.next, &list, kAudioListNoKey);
  EXPECT_TRUE(AudioList::IsEmpty(&list));
  AudioList::InsertSorted(&node, list.next, &list, kAudioListNoKey - 1);
  EXPECT_EQ(list.next, &node);
}

TEST(AudioListTest, UnlinkLeavesNodeAlone) {
  AudioListNode list;
  int ids[] = {0, 1, 2};
  AudioListNode nodes[3];
  for (int i = 0; i < 3; ++i) {
    nodes[i].owner = &ids[i];
    // The head's prev is the last node, so inserting after it appends.
    AudioList::InsertAfter(&nodes[i], list.prev);
  }
  nodes[1].key = 7;  // a keyed node loses its key too
  AudioList::Unlink(&nodes[1]);
  EXPECT_EQ(OwnersInOrder(list), (std::vector<int>{0, 2}));
  EXPECT_EQ(nodes[1].next, &nodes[1]);
  EXPECT_EQ(nodes[1].prev, &nodes[1]);
  EXPECT_EQ(nodes[1].owner, nullptr);
  EXPECT_EQ(nodes[1].key, kAudioListNoKey);
  AudioList::Unlink(&nodes[0]);
  AudioList::Unlink(&nodes[2]);
  EXPECT_TRUE(AudioList::IsEmpty(&list));
}

}  // namespace
