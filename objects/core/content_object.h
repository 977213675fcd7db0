// ContentObject: the abstract common base of the things scenes and projects are made of, Entities,
// their Components and assets. It adds no fields to Object.
#pragma once

#include "objects/core/object.h"

class ContentObject : public Object {
 public:
  using Object::Object;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
