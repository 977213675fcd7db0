// The ordered update registries: the frame, fixed-step and late update registries drive the
// per-phase calls of components. A component links its own list node into a registry under an
// integer order key and unlinks it when it no longer wants the call. A pass calls every linked
// component, lower keys first and, within a key, in the order the components were linked. Linking
// and unlinking during a pass are allowed: a node linked during a pass waits in its key's pending
// list for the next pass, and a node unlinked during a pass is simply not met any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class Object;
class EnableableComponent;

// A component's place in one registry. A node whose previous link is null is in no list.
struct OrderedListNode {
  OrderedListNode* previous = nullptr;
  OrderedListNode* next = nullptr;
  Object* owner = nullptr;

  bool IsLinked() const { return previous != nullptr; }
};

class OrderedListRegistry {
 public:
  OrderedListRegistry() = default;
  OrderedListRegistry(const OrderedListRegistry&) = delete;
  OrderedListRegistry& operator=(const OrderedListRegistry&) = delete;
  // Frees the list heads without touching nodes still linked: every component must have unlinked.
  virtual ~OrderedListRegistry();
  // One pass: pending nodes join their active lists, then every active node's owner is called.
  virtual void RunPass();

  // Unlinks the node when it is linked, then appends it to the key's pending list.
  OrderedListNode* Link(OrderedListNode* node, int32_t orderKey);
  // Joins the node's neighbours and clears its links; nothing when it is in no list.
  static void Unlink(OrderedListNode* node);
  // Appends every key's pending list, in its order, to the end of its active list.
  void MergePending();

  // Keys in use (a key's lists live until the registry is destroyed).
  size_t GetKeyCount() const { return lists_.size(); }

 protected:
  // The registry's update operation on a node's owner.
  virtual void CallUpdate(Object* owner) = 0;

 private:
  struct ListPair {
    OrderedListNode* active;
    OrderedListNode* pending;
  };
  ListPair& FindOrCreate(int32_t orderKey);

  std::map<int32_t, ListPair> lists_;
};

// The three registries: they exist from the EnableableComponent class callbacks' start to their end.
OrderedListRegistry* GetFrameUpdateRegistry();
OrderedListRegistry* GetFixedStepUpdateRegistry();
OrderedListRegistry* GetLateUpdateRegistry();
// The class initialisation and cleanup of EnableableComponent: creates the registries (frame, fixed
// step, late) and deletes them.
void CreateOrderedListRegistries();
void DestroyOrderedListRegistries();

// The order key of engine components.
constexpr int32_t kEngineComponentOrderKey = -1;
