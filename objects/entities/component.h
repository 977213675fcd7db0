// Component: a part of an Entity. Almost every engine component class derives from it. A component
// knows the Entity that holds it (its owner), takes its name from the owner and reaches the owner's
// other components through messages.
#pragma once

#include <cstdint>

#include "objects/core/content_object.h"

class Entity;
struct MessageDescriptor;
struct MessagePayload;

class Component : public ContentObject {
 public:
  Component(MemoryTag memoryTag, int32_t creationMode) : ContentObject(memoryTag, creationMode), owner_(nullptr) {}

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The owner's name; without an owner, the class name.
  const char* GetName() const override;
  // Names the owner; nothing without an owner.
  void SetName(const char* name) override;
  // Derived classes call it first: a component that names an owner which does not list it is
  // reported and appended to the owner's components; its set-up is left to the caller, which
  // completes every object once all are repaired.
  void CheckConsistency() override;
  // The owner reference, which every component class transfers before its own fields; it is left
  // alone by in-memory copies, so a copy keeps its own owner.
  // The six transfer operations (defined beside the archives) and the field list they share.
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  Entity* GetOwner() const { return owner_; }
  void SetOwner(Entity* owner) { owner_ = owner; }

  // SendMessageToEntity on the owner; nothing without an owner. False when the owner did not survive
  // the send (or there is none).
  bool SendMessageToEntity(const MessageDescriptor& descriptor, const MessagePayload& payload);

  // Passes the owner's id (0 without owner) to the collector's AddReference.
  template <typename Collector>
  void ReportOwner(Collector& collector) const;

  static TypeInfo typeInfo;

 private:
  Entity* owner_;
};
