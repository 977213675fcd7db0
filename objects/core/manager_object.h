// The base classes of singleton managers. Project-wide managers derive from GlobalManager and live in
// global slots 0-23; per-scene managers derive from PerSceneManager and live in slots 24-27. All three
// classes are abstract and add no fields; a manager leaves every slot that holds it when it is
// cleaned up, so a destroyed manager never stays in a slot.
#pragma once

#include "objects/core/object.h"

class ManagerObject : public Object {
 public:
  using Object::Object;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // Derived classes that override it call it too.
  void CleanupBeforeDestroy() override;
  static TypeInfo typeInfo;
};

class GlobalManager : public ManagerObject {
 public:
  using ManagerObject::ManagerObject;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

class PerSceneManager : public ManagerObject {
 public:
  using ManagerObject::ManagerObject;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
