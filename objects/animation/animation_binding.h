// What the animation module asks of the handlers that bind animated properties: the key that
// describes one animated property, the record of a bound property and the handler interface.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"
#include "objects/core/type_registry.h"

class Object;

// One animated property, 16 bytes.
struct AnimationBindingKey {
  uint32_t pathHash;       // CRC-32 of the object path
  uint32_t attributeHash;  // CRC-32 of the attribute name
  GlobalObjectId script;  // the script asset of a script component's property, or 0
  uint16_t classId;
  uint8_t handlerKind;
  uint8_t isObjectReference;
};

// One bound property: the handler's entry, the binding kind, the handler and the target.
class AnimationBindingHandler;
struct BoundAnimationProperty {
  uintptr_t entryIndex;  // the handler's entry, or the address of the value for built-in bindings
  int32_t kind;
  AnimationBindingHandler* handler;
  Object* target;
};

class AnimationBindingHandler {
 public:
  virtual ~AnimationBindingHandler() = default;
  virtual float GetValue(const BoundAnimationProperty& bound) = 0;
  virtual void SetValue(const BoundAnimationProperty& bound, float value) = 0;
  virtual void SetObject(const BoundAnimationProperty& bound, Object* object) = 0;
  virtual Object* GetObject(const BoundAnimationProperty& bound) = 0;
  // Whether the handler knows the attribute; a claimed key gets its attribute hash.
  virtual bool ClaimAttribute(const CoreString& attributeName, bool isObjectReference, AnimationBindingKey& key) = 0;
  // The value type the bound property is read and written as, or -1 when the key cannot be bound.
  virtual ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) = 0;
};

// A handler whose properties are all plain values: there is no object reference to set or read.
class ValueAnimationBindingHandler : public AnimationBindingHandler {
 public:
  void SetObject(const BoundAnimationProperty&, Object*) override {}
  Object* GetObject(const BoundAnimationProperty&) override { return nullptr; }
};
