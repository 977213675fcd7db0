/*
 * Keeps the active components in an intrusive list: each component carries its own node, so
 * joining and leaving allocate nothing and take constant time. Activation, deactivation and
 * destruction all go through Unlink, and a walk runs from First through Next until null.
 */
#include "render/lighting/listed_component.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/core/core_classes.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ListedComponent::typeInfo;

namespace {

// The sentinel: its next is the first node, and an empty list points back at itself.
ListedComponentNode gHead = {&gHead, &gHead.next, nullptr};

}  // namespace

ListedComponent::ListedComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode), node_{nullptr, nullptr, this} {}

ListedComponent::~ListedComponent() { Unlink(); }

Object* ListedComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ListedComponent), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ListedComponent(memoryTag, creationMode) : nullptr;
}

bool DefineListedComponentClass() {
  return DefineCoreClass(kClassIdListedComponent,
                         {&ListedComponent::typeInfo, &ListedComponent::Create,
                          static_cast<int32_t>(sizeof(ListedComponent)), nullptr, nullptr, nullptr});
}

void UndefineListedComponentClass() { UndefineCoreClass(kClassIdListedComponent); }

void ListedComponent::BecameActive() {
  // Leaving first makes a second activation move the node to the front instead of linking it
  // twice.
  Unlink();
  node_.next = gHead.next;
  node_.linkBack = &gHead.next;
  // On an empty list gHead.next is gHead itself, so this updates the sentinel's own linkBack; it
  // must run before gHead.next changes.
  gHead.next->linkBack = &node_.next;
  gHead.next = &node_;
}

void ListedComponent::BecameInactive() { Unlink(); }

void ListedComponent::Unlink() {
  if (node_.linkBack == nullptr) return;
  node_.next->linkBack = node_.linkBack;
  *node_.linkBack = node_.next;
  // Next gives null for an unlinked component, so a loop that may deactivate the current one must
  // fetch Next first.
  node_.next = nullptr;
  node_.linkBack = nullptr;
}

// The sentinel's null owner makes an empty list give null.
ListedComponent* ListedComponent::First() { return gHead.next->owner; }

ListedComponent* ListedComponent::Next() const { return node_.next != nullptr ? node_.next->owner : nullptr; }

template <class Archive>
void ListedComponent::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ListedComponent)
ENGINE_INSTANTIATE_TRANSFERS(ListedComponent);
