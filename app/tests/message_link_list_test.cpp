#include "app/message_link_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Owners are only compared here, never used as objects.
Object* Owner(uintptr_t n) { return reinterpret_cast<Object*>(n * 16); }

// Every entry's partner points back at it.
void ExpectConsistent(MessageLinkList& list) {
  for (size_t i = 0; i < list.entries.size; ++i) {
    const MessageLinkEntry& e = list.entries[i];
    if (e.backIndex == -1) {
      auto* link = static_cast<MessageLink*>(e.peer);
      EXPECT_EQ(link->list, &list);
      EXPECT_EQ(link->index, static_cast<int32_t>(i));
    } else {
      auto* peer = static_cast<MessageLinkList*>(e.peer);
      ASSERT_LT(static_cast<size_t>(e.backIndex), peer->entries.size);
      EXPECT_EQ(peer->entries[e.backIndex].peer, &list);
      EXPECT_EQ(peer->entries[e.backIndex].backIndex, static_cast<int32_t>(i));
    }
  }
}

TEST(MessageLinkList, RemovalsKeepBothSidesConsistent) {
  MessageLinkList hub, a, b, c;
  MessageLink single;
  ASSERT_TRUE(hub.Connect(a));
  ASSERT_TRUE(hub.Attach(single));
  ASSERT_TRUE(hub.Connect(b));
  ASSERT_TRUE(c.Connect(hub));
  ASSERT_EQ(hub.entries.size, 4u);
  for (MessageLinkList* list : {&hub, &a, &b, &c}) ExpectConsistent(*list);

  // Each link is dropped on both sides.
  hub.RemoveAt(3);  // the last entry (c's link): nothing moves
  EXPECT_EQ(hub.entries.size, 3u);
  c.RemoveAt(0);
  hub.RemoveAt(0);  // a's link: b's entry moves into slot 0 and b learns it
  a.RemoveAt(0);
  for (MessageLinkList* list : {&hub, &a, &b, &c}) ExpectConsistent(*list);
  EXPECT_EQ(hub.entries[0].peer, &b);

  // Attaching a link that is in another list moves it.
  MessageLinkList other;
  ASSERT_TRUE(other.Attach(single));
  EXPECT_EQ(single.list, &other);
  EXPECT_EQ(hub.entries.size, 1u);
  ExpectConsistent(hub);
  ExpectConsistent(other);
  EXPECT_EQ(single.Detach(), 0);
  EXPECT_EQ(single.list, nullptr);
  EXPECT_EQ(single.index, -1);
  EXPECT_EQ(other.entries.size, 0u);

  hub.DisconnectAll();
  EXPECT_EQ(b.entries.size, 0u);
  EXPECT_EQ(hub.entries.Capacity(), 0u);
  MessageLinkList empty;
  empty.DisconnectAll();
  EXPECT_EQ(empty.entries.size, 0u);
  EXPECT_EQ(empty.entries.Capacity(), 0u);
}

struct BroadcastProbe {
  static inline std::vector<Object*> received;
  static inline MessageLinkList* hub = nullptr;
  static inline int removeOnVisit = -1;  // visit number whose receiver removes three links
  static void Send(Object* receiver, const MessageDescriptor&, const MessagePayload&) {
    received.push_back(receiver);
    if (static_cast<int>(received.size()) == removeOnVisit) {
      for (int i = 0; i < 3 && hub->entries.size > 0; ++i) hub->RemoveAt(0);
    }
  }
};

TEST(MessageLinkList, BroadcastWalksFromTheEndAndSurvivesRemovals) {
  SetMessageLinkSender(&BroadcastProbe::Send);
  MessageLinkList hub;
  MessageLink links[6];
  for (uintptr_t i = 0; i < 6; ++i) {
    links[i].owner = Owner(i + 1);
    ASSERT_TRUE(hub.Attach(links[i]));
  }
  MessageDescriptor message{"Probe", 0, 0, nullptr, 0};
  BroadcastProbe::hub = &hub;
  BroadcastProbe::received.clear();
  BroadcastProbe::removeOnVisit = -1;
  hub.BroadcastNoData(message);
  EXPECT_EQ(BroadcastProbe::received,
            (std::vector<Object*>{Owner(6), Owner(5), Owner(4), Owner(3), Owner(2), Owner(1)}));

  // The second receiver removes three links: the walk goes on below the new end, visiting none twice
  // and reading nothing past the end.
  BroadcastProbe::received.clear();
  BroadcastProbe::removeOnVisit = 2;
  hub.BroadcastNoData(message);
  ExpectConsistent(hub);
  EXPECT_EQ(hub.entries.size, 3u);
  EXPECT_EQ(BroadcastProbe::received,
            (std::vector<Object*>{Owner(6), Owner(5), Owner(3), Owner(2), Owner(4)}));
  std::vector<Object*> seen(BroadcastProbe::received.begin(), BroadcastProbe::received.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  SetMessageLinkSender(nullptr);
  hub.DisconnectAll();
}

// A link that goes away while attached takes its entry with it: the list never reaches the freed
// link (AddressSanitizer sees any write through it).
TEST(MessageLinkList, ALinkDestroyedWhileAttachedDetachesItself) {
  MessageLinkList hub;
  MessageLink kept;
  ASSERT_TRUE(hub.Attach(kept));
  {
    auto* gone = new MessageLink;
    ASSERT_TRUE(hub.Attach(*gone));
    ASSERT_EQ(hub.entries.size, 2u);
    delete gone;
  }
  ASSERT_EQ(hub.entries.size, 1u);
  ExpectConsistent(hub);
  hub.DisconnectAll();
  EXPECT_EQ(kept.list, nullptr);
}

}  // namespace
