// AssetObject (class id 130, abstract): the base of the assets a project is made of (meshes,
// materials, textures, ...). It adds one serialised field to ContentObject: the asset's name.
#pragma once

#include "objects/core/content_object.h"
#include "objects/core/shared_string.h"

class AssetObject : public ContentObject {
 public:
  // The name is empty after construction.
  AssetObject(MemoryTag memoryTag, int32_t creationMode) : ContentObject(memoryTag, creationMode) { name_.Reset(); }
  ~AssetObject() override { name_.Release(); }

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  const char* GetName() const override { return name_.CStr(); }
  void SetName(const char* name) override { name_.AssignText(name, GetMemoryTag()); }
  // Assigns only when text differs bytewise from the current name.
  // entry point for callers outside the engine that rename an asset only on a change; game names assets through
  // SetName.
  void SetNameIfDifferent(const char* text);
  const SharedString& GetSharedName() const { return name_; }

  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static TypeInfo typeInfo;

 private:
  SharedString name_;
};
