// ListedComponent (class 220): a component without settings of its own that keeps itself in one
// global list while it is active, linked at the front when it becomes active and unlinked when it
// becomes inactive. The list is circular with a sentinel head; an unlinked node has both links null.
#pragma once

#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdListedComponent = 220;

class ListedComponent;

// A list node: the next node, the pointer that points at this node (the previous node's next field,
// or the head's) and the component it belongs to (null for the head).
struct ListedComponentNode {
  ListedComponentNode* next;
  ListedComponentNode** linkBack;
  ListedComponent* owner;
};

class ListedComponent : public EnableableComponent {
 public:
  ListedComponent(MemoryTag memoryTag, int32_t creationMode);
  ~ListedComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void BecameActive() override;
  void BecameInactive() override;
  bool IsLinked() const { return node_.linkBack != nullptr; }

  // The active components from the front of the list; null after the last.
  static ListedComponent* First();
  ListedComponent* Next() const;

 private:
  void Unlink();

  ListedComponentNode node_;
};

bool DefineListedComponentClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineListedComponentClass();
