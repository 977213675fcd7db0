// Single-thread behaviour of the tagged word, the lock-free stack and the lock-free queue; the
// eight-thread runs are in the stress tests.
#include <gtest/gtest.h>

#include "foundation/threads/lock_free_queue.h"
#include "foundation/threads/lock_free_stack.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/threads/tagged_word.h"

namespace {

// next comes first because the stack gets only a node's address and keeps its link in the first
// word of the node.
struct StackNode {
  StackNode* next;
  int value;
};

// A pointer and its tag can be swapped as one unit only by a 16-byte operation, which needs
// 16-byte alignment. The queue node is one link plus three payload words, 4 * 8 = 32 bytes.
TEST(TaggedWordTest, LayoutIsPointerAndTagInSixteenBytes) {
  EXPECT_EQ(sizeof(TaggedWord), 16u);
  EXPECT_EQ(alignof(TaggedWord), 16u);
  EXPECT_EQ(sizeof(LockFreeQueueNode), 32u);
}

TEST(TaggedWordTest, StoreLoadResetAndTake) {
  TaggedWord word;
  int a = 0;
  word.Store(&a, 7);
  uint32_t tag = 0;
  EXPECT_EQ(word.Load(&tag), &a);
  EXPECT_EQ(tag, 7u);
  EXPECT_EQ(word.GetPointer(), &a);
  EXPECT_EQ(word.GetTag(), 7u);

  // Wrong pointer or wrong tag: nothing taken, word unchanged.
  EXPECT_EQ(word.TakeIfEqual(&a, 6), nullptr);
  EXPECT_EQ(word.TakeIfEqual(nullptr, 7), nullptr);
  EXPECT_EQ(word.GetPointer(), &a);
  // A successful take empties the word and raises the tag from 7 to 8, so a second take with the
  // old pair would fail.
  EXPECT_EQ(word.TakeIfEqual(&a, 7), &a);
  EXPECT_EQ(word.Load(&tag), nullptr);
  EXPECT_EQ(tag, 8u);

  word.Store(&a, 8);
  // Reset returns the old pointer and sets the tag to the given value instead of counting it up.
  EXPECT_EQ(word.Reset(100), &a);
  EXPECT_EQ(word.Load(&tag), nullptr);
  EXPECT_EQ(tag, 100u);

  word.Clear();
  EXPECT_EQ(word.Load(&tag), nullptr);
  EXPECT_EQ(tag, 0u);
}

TEST(TaggedWordTest, TagSurvivesTheFullThirtyTwoBitsAndWraps) {
  TaggedWord word;
  int a = 0;
  word.Store(&a, 0xFFFFFFFFu);
  // The tag goes from 0xFFFFFFFF to 0; the increment must stay within its 32 bits.
  EXPECT_EQ(word.TakeIfEqual(&a, 0xFFFFFFFFu), &a);
  EXPECT_EQ(word.GetTag(), 0u);
}

TEST(TaggedWordTest, PushIfTagLinksOnlyWhileTheTagMatches) {
  TaggedWord word;
  StackNode first{nullptr, 1};
  StackNode second{nullptr, 2};
  word.Store(&first, 5);

  second.next = reinterpret_cast<StackNode*>(0x1);  // must stay untouched on failure
  EXPECT_FALSE(word.PushIfTag(&second, reinterpret_cast<void**>(&second.next), 4));
  uint32_t tag = 0;
  EXPECT_EQ(word.Load(&tag), &first);
  EXPECT_EQ(tag, 5u);
  EXPECT_EQ(second.next, reinterpret_cast<StackNode*>(0x1));

  // On success the old top goes into the new node's link. The tag stays 5, so another push that
  // expects 5 would still succeed.
  EXPECT_TRUE(word.PushIfTag(&second, reinterpret_cast<void**>(&second.next), 5));
  EXPECT_EQ(word.Load(&tag), &second);
  EXPECT_EQ(tag, 5u);  // unchanged by design
  EXPECT_EQ(second.next, &first);
}

// A counter shows that the top was removed and pushed again in between, when the address alone
// looks unchanged. Here it goes to 1 and 2 for the pushes and to 3 and 4 for the pops; pops from
// an empty stack leave it alone.
TEST(LockFreeStackTest, CounterMovesOnlyOnSuccessfulChanges) {
  LockFreeStack* stack = LockFreeStack::Create();
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(stack->IsEmpty());
  EXPECT_EQ(stack->Pop(), nullptr);
  EXPECT_EQ(stack->PopAll(), nullptr);
  EXPECT_EQ(stack->GetCounter(), 0u);

  StackNode a{nullptr, 1};
  StackNode b{nullptr, 2};
  stack->Push(&a);
  EXPECT_EQ(stack->GetCounter(), 1u);
  stack->Push(&b);
  EXPECT_EQ(stack->GetCounter(), 2u);
  EXPECT_EQ(stack->Pop(), &b);
  EXPECT_EQ(stack->GetCounter(), 3u);
  EXPECT_EQ(stack->Pop(), &a);
  EXPECT_EQ(stack->GetCounter(), 4u);
  EXPECT_EQ(stack->Pop(), nullptr);
  EXPECT_EQ(stack->GetCounter(), 4u);
  LockFreeStack::Destroy(stack);
}

TEST(LockFreeStackTest, PopAllTakesTheChainAndPushChainKeepsItsOrder) {
  LockFreeStack stack;
  StackNode a{nullptr, 1};
  StackNode b{nullptr, 2};
  stack.Push(&a);
  stack.Push(&b);
  // The whole chain comes off in one call, last pushed first: b, then a, then null.
  auto* chain = static_cast<StackNode*>(stack.PopAll());
  EXPECT_EQ(chain, &b);
  EXPECT_EQ(chain->next, &a);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_TRUE(stack.IsEmpty());

  // A chain c -> d pushed onto a stack holding a: pops c, d, a.
  StackNode c{nullptr, 3};
  StackNode d{nullptr, 4};
  c.next = &d;
  stack.Push(&a);
  // Takes the first and the last node. Only the last one's link is joined to the old top, so
  // d.next becomes &a while c.next still leads to d.
  stack.PushChain(&c, &d);
  EXPECT_EQ(stack.Pop(), &c);
  EXPECT_EQ(stack.Pop(), &d);
  EXPECT_EQ(stack.Pop(), &a);
  EXPECT_EQ(stack.Pop(), nullptr);
}

// Nodes come from the queue's own tag, so that popped nodes and the dummy are interchangeable.
constexpr MemoryTag kNodeTag = 10;

// Allocated memory is raw, so the node is reset as a whole before its payload is set; this also
// clears the link of a node that ends a chain.
LockFreeQueueNode* MakeNode(uintptr_t a, uintptr_t b, uintptr_t c) {
  auto* node = static_cast<LockFreeQueueNode*>(
      AllocateTagged(sizeof(LockFreeQueueNode), 16, kNodeTag, 0, __FILE__, __LINE__));
  *node = LockFreeQueueNode{};
  node->payload[0] = a;
  node->payload[1] = b;
  node->payload[2] = c;
  return node;
}

TEST(LockFreeQueueTest, PopsPayloadsInOrderInTheFormerDummy) {
  LockFreeQueue* queue = LockFreeQueue::Create();
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(queue->IsEmpty());
  EXPECT_EQ(queue->Pop(), nullptr);

  LockFreeQueueNode* x = MakeNode(1, 2, 3);
  LockFreeQueueNode* y = MakeNode(4, 5, 6);
  // The queue starts with a dummy D, so the pushes give D -> x -> y. The first pop returns D
  // carrying x's payload and makes x the dummy; the second returns x carrying y's payload.
  queue->Push(x);
  queue->Push(y);
  EXPECT_FALSE(queue->IsEmpty());

  LockFreeQueueNode* first = queue->Pop();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, x);
  EXPECT_NE(first, y);  // the former dummy
  EXPECT_EQ(first->payload[0], 1u);
  EXPECT_EQ(first->payload[1], 2u);
  EXPECT_EQ(first->payload[2], 3u);

  LockFreeQueueNode* second = queue->Pop();
  EXPECT_EQ(second, x);
  EXPECT_EQ(second->payload[0], 4u);
  EXPECT_EQ(second->payload[1], 5u);
  EXPECT_EQ(second->payload[2], 6u);
  EXPECT_TRUE(queue->IsEmpty());
  EXPECT_EQ(queue->Pop(), nullptr);
  // Two pushes and two pops leave 2 here, whereas the stack's counter moves on both.
  EXPECT_EQ(queue->GetCounter(), 2u);

  // Popped nodes belong to the caller, even the first one, which the queue itself allocated.
  FreeTagged(first, kNodeTag);
  FreeTagged(second, kNodeTag);
  // y is the dummy now; Destroy frees it.
  LockFreeQueue::Destroy(queue);
}

TEST(LockFreeQueueTest, PushChainKeepsItsOrder) {
  LockFreeQueue* queue = LockFreeQueue::Create();
  ASSERT_NE(queue, nullptr);
  LockFreeQueueNode* nodes[3] = {MakeNode(10, 0, 0), MakeNode(11, 0, 0), MakeNode(12, 0, 0)};
  nodes[0]->next = nodes[1];
  nodes[1]->next = nodes[2];
  queue->PushChain(nodes[0], nodes[2]);
  LockFreeQueueNode* popped[3];
  for (uintptr_t i = 0; i < 3; ++i) {
    popped[i] = queue->Pop();
    ASSERT_NE(popped[i], nullptr);
    // Payloads come in push order, 10, 11, 12, although the nodes that carry them lag one place
    // behind.
    EXPECT_EQ(popped[i]->payload[0], 10 + i);
  }
  EXPECT_EQ(queue->Pop(), nullptr);
  // Popped: the dummy, nodes[0], nodes[1]; nodes[2] is the dummy now and Destroy frees it.
  EXPECT_EQ(popped[1], nodes[0]);
  EXPECT_EQ(popped[2], nodes[1]);
  for (LockFreeQueueNode* node : popped) FreeTagged(node, kNodeTag);
  LockFreeQueue::Destroy(queue);
}

}  // namespace
