// The intrusive lists of the physics system (interpolated bodies, depth buckets, pending warnings):
// circular, through nodes that their components own; a node knows the record it belongs to. The
// system only links and unlinks nodes, never frees them.
#pragma once

struct PhysicsListNode {
  PhysicsListNode* previous = this;
  PhysicsListNode* next = this;
  void* owner = nullptr;

  PhysicsListNode() = default;
  explicit PhysicsListNode(void* ownerRecord) : owner(ownerRecord) {}
  PhysicsListNode(const PhysicsListNode&) = delete;
  PhysicsListNode& operator=(const PhysicsListNode&) = delete;
  ~PhysicsListNode() { Unlink(); }

  bool IsLinked() const { return next != this; }
  void Unlink() {
    previous->next = next;
    next->previous = previous;
    previous = next = this;
  }
  // Unlinks the node from wherever it is and appends it to the list of head.
  void MoveToEndOf(PhysicsListNode& head) {
    Unlink();
    previous = head.previous;
    next = &head;
    head.previous->next = this;
    head.previous = this;
  }
  template <class T>
  T* Owner() const {
    return static_cast<T*>(owner);
  }
};

// A list head: walks its nodes in order; a node may unlink itself during the walk.
struct PhysicsList {
  PhysicsListNode head;
  bool Empty() const { return !head.IsLinked(); }
  void Append(PhysicsListNode& node) { node.MoveToEndOf(head); }
  void UnlinkAll() {
    while (head.IsLinked()) head.next->Unlink();
  }
  template <class Visit>
  void ForEach(Visit visit) {
    for (PhysicsListNode* node = head.next; node != &head;) {
      PhysicsListNode* following = node->next;
      visit(*node);
      node = following;
    }
  }
};
