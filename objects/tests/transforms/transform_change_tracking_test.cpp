// Change tracking: flag propagation and reports, the deferred path, change systems and the queue,
// and sends that survive handlers destroying transforms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/tests/transforms/transform_test_support.h"

namespace {

using Log = std::vector<std::string>;

// Adds nothing to the fixture. It gives these tests their own suite name; the expected log entries
// read as entity name, message name and, for TransformChanged, the reported flags in hex.
class TransformChangeTrackingTest : public TransformTest {};

// Marks nodes directly through the hierarchy first, then through the setters and SetParent, and
// compares the whole log, so an extra message fails as much as a lost one.
TEST_F(TransformChangeTrackingTest, MarkChangedPropagatesReportsAndClears) {
  Entity* root = NewNode("root", nullptr, true);
  Entity* a = NewNode("a", root, true);
  Entity* b = NewNode("b", root, true);
  Entity* silent = NewNode("silent", b);  // no handler: cleared without a message
  TransformHierarchy* h = T(root)->GetHierarchy();
  struct Case {
    const char* what;
    Entity* marked;
    uint32_t flags;
    Log expected;
  };
  // The marked node reports the given flags as they are; nodes below it report them with 0x11
  // added: 0x02 | 0x11 = 0x13 and 0x1A0 | 0x11 = 0x1B1. Of the stored bits, 0x4B leaves 0x0B and
  // 0x1A0 leaves none, so the reported value cannot be read back from changeFlags.
  const Case cases[] = {
      {"rotation", root, 0x02,
       {"root TransformChanged 0x2", "a TransformChanged 0x13", "b TransformChanged 0x13"}},
      // Only the low five bits are stored; the full value is reported.
      {"re-parenting flags", b, 0x4B, {"b TransformChanged 0x4B"}},
      {"caller bits", root, 0x1A0,
       {"root TransformChanged 0x1A0", "a TransformChanged 0x1B1", "b TransformChanged 0x1B1"}},
  };
  for (const Case& c : cases) {
    // Plants a pending flag on the node without a handler. It lies below both marked nodes, so
    // each case must clear it although nothing is logged for it.
    h->changeFlags[T(silent)->GetNodeIndex()] = kTransformChangedRotation;
    ClearLog();
    TransformHierarchy::MarkChanged(h, T(c.marked)->GetNodeIndex(), c.flags);
    EXPECT_EQ(MessageLog(), c.expected) << c.what;
    for (int32_t node : ChainOrder(h)) EXPECT_EQ(h->changeFlags[node], 0u) << c.what;
  }
  // A descendant with its own pending change keeps it and does not get 0x10.
  T(a)->SetLocalScaleQuiet({2, 2, 2, 0});
  ClearLog();
  T(root)->SetLocalPosition({1, 0, 0});
  // The quiet scale left 0x8 on a, so the move adds just 0x1 and a reports 0x9. With nothing
  // pending, b gets 0x1 | 0x10 = 0x11.
  EXPECT_EQ(MessageLog(), (Log{"root TransformChanged 0x1", "a TransformChanged 0x9", "b TransformChanged 0x11"}));
  // Re-parenting reports 0x4B to the node and 0x5B below it.
  Entity* b1 = NewNode("b1", b, true);
  ClearLog();
  T(b)->SetParent(T(a), kSetParentKeepWorldPose);
  EXPECT_EQ(MessageLog()[0], "b BeforeParentChange");
  // Only BeforeParentChange has a fixed place, at the front. The other two are searched for, so
  // further messages may come between them.
  EXPECT_NE(std::find(MessageLog().begin(), MessageLog().end(), "b TransformChanged 0x4B"), MessageLog().end());
  EXPECT_NE(std::find(MessageLog().begin(), MessageLog().end(), "b1 TransformChanged 0x5B"), MessageLog().end());
  EXPECT_TRUE(CheckHierarchy(T(b1)));
}

// The quiet setters leave flags on three nodes, and one dispatch from the root delivers them
// later.
TEST_F(TransformChangeTrackingTest, PendingChangesAreReportedOncePerSubtree) {
  Entity* root = NewNode("root", nullptr, true);
  Entity* child = NewNode("child", root, true);
  Entity* grandchild = NewNode("grandchild", child, true);
  Entity* other = NewNode("other", root, true);
  ClearLog();
  T(child)->SetLocalPositionQuiet({1, 0, 0, 0});
  T(grandchild)->SetLocalRotationQuiet({0, 1, 0, 0});
  T(other)->SetLocalScaleQuiet({3, 3, 3, 0});
  EXPECT_TRUE(MessageLog().empty());
  T(root)->DispatchPendingChanges();
  // The grandchild joins its own 0x2 with the 0x1 passed down from child and sends one message
  // with 0x3. other is a sibling of child, so it reports just its 0x8, and root, with nothing
  // pending, stays silent despite its handler.
  EXPECT_EQ(MessageLog(), (Log{"child TransformChanged 0x1", "grandchild TransformChanged 0x3",
                               "other TransformChanged 0x8"}));
  ClearLog();
  // The first dispatch cleared the flags, so a repeat finds nothing to send.
  T(root)->DispatchPendingChanges();
  EXPECT_TRUE(MessageLog().empty());
}

TEST_F(TransformChangeTrackingTest, TheThirtyThirdSystemIsRefused) {
  // The has-changed system holds one number already.
  EXPECT_EQ(GetTransformChangeSystem(), 0);
  // System numbers are bit positions in a 32-bit mask. Number 0 is taken, so this loop hands out 1
  // to 31 and fills it.
  for (int32_t expected = 1; expected < kMaxTransformChangeSystems; ++expected) {
    ASSERT_EQ(TransformChangeDispatch::RegisterSystem(kTransformChangeKindPose), expected);
  }
  // Capturing starts after the loop, so the single report counted below belongs to the refused
  // registration.
  ReportCapture capture;
  EXPECT_EQ(TransformChangeDispatch::RegisterSystem(kTransformChangeKindPose), -1);
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportError);
  EXPECT_EQ(TransformChangeDispatch::GetSystemsMask(kTransformChangeKindPose), 0xFFFFFFFFu);
  // The loop registered for pose changes only, which leaves the has-changed system's bit 0 alone
  // in the scale mask.
  EXPECT_EQ(TransformChangeDispatch::GetSystemsMask(kTransformChangeKindScale), 1u);
}

// Follows one hierarchy through marking, queueing, clearing and destruction. A system must be in a
// node's interestedSystems before the test expects its marks there.
TEST_F(TransformChangeTrackingTest, SystemsMarkByKindAndQueueTheirHierarchies) {
  const int32_t scaleSystem = TransformChangeDispatch::RegisterSystem(kTransformChangeKindScale);
  const int32_t childrenSystem = TransformChangeDispatch::RegisterSystem(kTransformChangeKindChildren);
  const uint32_t scaleBit = 1u << scaleSystem;
  const uint32_t childrenBit = 1u << childrenSystem;
  Entity* root = NewNode("root");
  Entity* child = NewNode("child", root);
  TransformHierarchy* h = T(root)->GetHierarchy();
  // The exact comparison also shows that the children system, registered for another kind, is
  // absent from this mask.
  EXPECT_EQ(h->scaleSystems, scaleBit | GetTransformChangeSystemMask());
  // Only the has-changed system's marks so far: never queued.
  EXPECT_EQ(h->queueIndex, -1);
  EXPECT_TRUE(T(child)->GetHasChanged());
  T(child)->SetHasChanged(false);
  EXPECT_FALSE(T(child)->GetHasChanged());
  T(root)->SetLocalPosition({1, 2, 3});
  // The move was made on root, so the has-changed mark travels down to child, which had just been
  // cleared.
  EXPECT_TRUE(T(child)->GetHasChanged());
  EXPECT_EQ(h->queueIndex, -1);

  // Consumers choose the nodes they watch.
  for (int32_t node : ChainOrder(h)) h->interestedSystems[node] |= scaleBit | childrenBit;
  T(root)->SetLocalRotation({0, 0, 1, 0});
  EXPECT_EQ(h->changedSystems[T(child)->GetNodeIndex()] & scaleBit, 0u);  // rotation marks no scale system
  T(root)->SetLocalScale({2, 2, 2});
  EXPECT_NE(h->changedSystems[T(child)->GetNodeIndex()] & scaleBit, 0u);
  ASSERT_NE(h->queueIndex, -1);
  // queueIndex is the hierarchy's own position in the queue, with -1 for not queued, so the two
  // must agree in both directions.
  EXPECT_EQ(TransformChangeDispatch::GetQueuedHierarchy(static_cast<size_t>(h->queueIndex)), h);

  // The scale bit was what held the hierarchy in the queue. Clearing it takes the hierarchy out,
  // even though has-changed marks from the earlier setters were not cleared here.
  TransformChangeDispatch::ClearSystemChanges(h, scaleBit);
  EXPECT_EQ(h->queueIndex, -1);
  EXPECT_EQ(h->changedSystems[0] & scaleBit, 0u);

  // Gaining a child marks the kind-0x10 systems of the new parent and its ancestors.
  Entity* other = NewNode("other");
  TransformHierarchy* otherStorage = T(other)->GetHierarchy();
  for (int32_t node : ChainOrder(otherStorage)) otherStorage->interestedSystems[node] |= childrenBit;
  T(other)->SetParent(T(child), kSetParentKeepWorldPose);
  // Fetched again after the re-parenting instead of relying on the earlier pointer. Index 0 below
  // is the root's node.
  h = T(root)->GetHierarchy();
  EXPECT_NE(h->changedSystems[0] & childrenBit, 0u);
  EXPECT_NE(h->changedSystems[T(child)->GetNodeIndex()] & childrenBit, 0u);
  // The moved node gained a parent but no child, so it carries no children mark.
  EXPECT_EQ(h->changedSystems[T(other)->GetNodeIndex()] & childrenBit, 0u);
  EXPECT_NE(h->queueIndex, -1);
  EXPECT_TRUE(CheckAllHierarchies());

  // Freeing a queued hierarchy moves the last queued one into its place.
  Entity* second = NewNode("second");
  TransformHierarchy* h2 = T(second)->GetHierarchy();
  h2->interestedSystems[0] |= childrenBit;
  // Marking and queueing are separate calls here. The first tree is still queued from the
  // re-parenting, which makes the size 2 with h2 last.
  TransformHierarchy::MarkSystemsChanged(h2, 0, childrenBit);
  TransformChangeDispatch::Enqueue(h2);
  ASSERT_EQ(TransformChangeDispatch::GetQueueSize(), 2u);
  DestroyTree(root);
  ASSERT_EQ(TransformChangeDispatch::GetQueueSize(), 1u);
  // h2 moved from slot 1 to slot 0, and its stored index had to be rewritten along with the queue
  // entry.
  EXPECT_EQ(h2->queueIndex, 0);
  EXPECT_TRUE(CheckHierarchy(T(second)));
}

TEST_F(TransformChangeTrackingTest, ListsAreInlineUpTo124EntriesThenOneAllocation) {
  EXPECT_EQ(sizeof(TransformSendList::Entry), 16u);
  EXPECT_EQ(TransformSendList::kInlineEntries, 124u);
  Entity* root = NewNode("root", nullptr, true);
  std::vector<Entity*> children;
  // With root this makes 200 handlers, more than the 124 entries a list holds inline.
  for (int i = 0; i < 199; ++i) children.push_back(NewNode(("c" + std::to_string(i)).c_str(), root, true));
  {
    TransformSendList small(124);
    for (int i = 0; i < 124; ++i) small.Add(T(children[i]), 0);
    EXPECT_FALSE(small.UsesTemporaryAllocation());
    TransformSendList large(200);
    // The list is sized for 200 but given 125 entries, so index 124 is the first beyond the inline
    // count. Reading it back checks that it was stored properly.
    for (int i = 0; i < 125; ++i) large.Add(T(children[i]), 0);
    EXPECT_TRUE(large.UsesTemporaryAllocation());
    EXPECT_EQ(large[124].transform, T(children[124]));
  }
  ClearLog();
  T(root)->SetLocalPosition({0, 1, 0});
  // Asserted instead of expected, because the checks below index up to entry 199. The 200 messages
  // are root's own and one for each of the 199 children, in the order they were added.
  ASSERT_EQ(MessageLog().size(), 200u);
  EXPECT_EQ(MessageLog()[0], "root TransformChanged 0x1");
  EXPECT_EQ(MessageLog()[199], "c198 TransformChanged 0x11");
}

TEST_F(TransformChangeTrackingTest, HandlersMayDestroyTransformsStillListed) {
  Entity* root = NewNode("root", nullptr, true);
  Entity* a = NewNode("a", root, true);
  Entity* b = NewNode("b", root, true);
  NewNode("b1", b, true);
  // Slot 0 of an entity holds its transform, so the listener is in slot 1.
  TransformListener* listener = static_cast<TransformListener*>(a->GetComponentAt(1));
  // a's handler destroys b's subtree, which is still listed after a.
  listener->onMessage = [b](TransformListener*, const MessageDescriptor& message, const MessagePayload&) {
    // Descriptors are compared by address. The filter keeps other messages that reach a from
    // running the destruction.
    if (&message == &TransformChangedMessage) DestroyTree(b);
  };
  ClearLog();
  T(root)->SetLocalPosition({0, 0, 1});
  // The detachment tells root of its lost child; b and b1 get nothing.
  EXPECT_EQ(MessageLog(), (Log{"root TransformChanged 0x1", "a TransformChanged 0x11", "root ChildrenChanged"}));
  EXPECT_TRUE(CheckHierarchy(T(root)));

  // A handler that destroys the whole tree, the marked transform included.
  listener->onMessage = [root](TransformListener*, const MessageDescriptor& message, const MessagePayload&) {
    if (&message == &TransformChangedMessage) DestroyTree(root);
  };
  // c has a handler and is listed after a, so its absence from the log shows that its entry was
  // skipped once the tree was gone.
  Entity* c = NewNode("c", root, true);
  (void)c;
  ClearLog();
  T(root)->SetLocalRotation({1, 0, 0, 0});
  EXPECT_EQ(MessageLog(), (Log{"root TransformChanged 0x2", "a TransformChanged 0x13"}));
  // The entity pointers are dangling by now, so the object count takes the place of a hierarchy
  // check.
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
}

// The same rule for SendMessageToSubtree, which sends a given message instead of change flags: b
// is destroyed while a handles the message and must not receive it.
TEST_F(TransformChangeTrackingTest, SubtreeSendsSkipTransformsDestroyedOnTheWay) {
  Entity* root = NewNode("root", nullptr, true);
  Entity* a = NewNode("a", root, true);
  Entity* b = NewNode("b", root, true);
  static_cast<TransformListener*>(a->GetComponentAt(1))->onMessage =
      [b](TransformListener*, const MessageDescriptor&, const MessagePayload&) { DestroyTree(b); };
  ClearLog();
  T(root)->SendMessageToSubtree(ParentChangedMessage);
  // ChildrenChanged comes from the destruction of b inside a's handler, not from the subtree send,
  // which carries only ParentChanged.
  EXPECT_EQ(MessageLog(), (Log{"root ParentChanged", "a ParentChanged", "root ChildrenChanged"}));
  EXPECT_TRUE(CheckHierarchy(T(root)));
  // A leaf sends exactly one message.
  ClearLog();
  // The old handler would run DestroyTree on b again, and b no longer exists, so it must be
  // removed before a receives another message.
  static_cast<TransformListener*>(a->GetComponentAt(1))->onMessage = nullptr;
  T(a)->SendMessageToSubtree(ChildrenChangedMessage);
  EXPECT_EQ(MessageLog(), Log{"a ChildrenChanged"});
}

}  // namespace
