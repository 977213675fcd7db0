#include "objects/updates/ordered_update_registries.h"

#include "foundation/containers/circular_list.h"
#include "objects/entities/enableable_component.h"

namespace {

// A circular list's head node links to itself when the list is empty.
OrderedListNode* NewListHead() {
  OrderedListNode* head = new OrderedListNode;
  head->previous = head;
  head->next = head;
  return head;
}

bool IsEmptyList(const OrderedListNode* head) { return head->next == head; }

using UpdateOperation = void (EnableableComponent::*)();

template <UpdateOperation kUpdate>
class UpdateRegistry final : public OrderedListRegistry {
 protected:
  void CallUpdate(Object* owner) override { (static_cast<EnableableComponent*>(owner)->*kUpdate)(); }
};

OrderedListRegistry* gFrameUpdateRegistry = nullptr;
OrderedListRegistry* gFixedStepUpdateRegistry = nullptr;
OrderedListRegistry* gLateUpdateRegistry = nullptr;

}  // namespace

OrderedListRegistry::~OrderedListRegistry() {
  for (auto& [key, pair] : lists_) {
    delete pair.active;
    delete pair.pending;
  }
}

OrderedListRegistry::ListPair& OrderedListRegistry::FindOrCreate(int32_t orderKey) {
  auto found = lists_.find(orderKey);
  if (found != lists_.end()) return found->second;
  return lists_.emplace(orderKey, ListPair{NewListHead(), NewListHead()}).first->second;
}

OrderedListNode* OrderedListRegistry::Link(OrderedListNode* node, int32_t orderKey) {
  ListPair& pair = FindOrCreate(orderKey);
  Unlink(node);
  AppendToCircularList(pair.pending, node);
  return node;
}

void OrderedListRegistry::Unlink(OrderedListNode* node) {
  if (node == nullptr || node->previous == nullptr) return;
  node->previous->next = node->next;
  node->next->previous = node->previous;
  node->previous = nullptr;
  node->next = nullptr;
}

void OrderedListRegistry::MergePending() {
  for (auto& [key, pair] : lists_) SpliceCircularListToEnd(pair.active, pair.pending);
}

void OrderedListRegistry::RunPass() {
  MergePending();
  // Each key's nodes move to a list of the pass's own and return to the active list one by one just
  // before their call: a node unlinked by a call has left one of the two lists and is not met again,
  // a node linked by a call waits in the pending list. Keys created during the pass are met in
  // their order (with nothing active yet).
  OrderedListNode temporary;
  for (auto& [key, pair] : lists_) {
    temporary.previous = &temporary;
    temporary.next = &temporary;
    SpliceCircularListToEnd(&temporary, pair.active);
    while (!IsEmptyList(&temporary)) {
      OrderedListNode* node = temporary.next;
      Unlink(node);
      AppendToCircularList(pair.active, node);
      CallUpdate(node->owner);
    }
  }
}

OrderedListRegistry* GetFrameUpdateRegistry() { return gFrameUpdateRegistry; }
OrderedListRegistry* GetFixedStepUpdateRegistry() { return gFixedStepUpdateRegistry; }
OrderedListRegistry* GetLateUpdateRegistry() { return gLateUpdateRegistry; }

void CreateOrderedListRegistries() {
  if (gFrameUpdateRegistry == nullptr) gFrameUpdateRegistry = new UpdateRegistry<&EnableableComponent::FrameUpdate>;
  if (gFixedStepUpdateRegistry == nullptr) {
    gFixedStepUpdateRegistry = new UpdateRegistry<&EnableableComponent::FixedStepUpdate>;
  }
  if (gLateUpdateRegistry == nullptr) gLateUpdateRegistry = new UpdateRegistry<&EnableableComponent::LateFrameUpdate>;
}

void DestroyOrderedListRegistries() {
  delete gFrameUpdateRegistry;
  delete gFixedStepUpdateRegistry;
  delete gLateUpdateRegistry;
  gFrameUpdateRegistry = nullptr;
  gFixedStepUpdateRegistry = nullptr;
  gLateUpdateRegistry = nullptr;
}
