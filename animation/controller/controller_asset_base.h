// ControllerAssetBase (class 93, abstract): the assets a controller component can play. It keeps the
// asset's users (components and override assets linked to it) and its own links into the user lists
// of the assets it depends on (its clips), and defines the interface through which components and
// controller nodes read a controller. A change of a clip reaches the users as a controller change.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "animation/controller/controller_records.h"
#include "app/message_link_list.h"
#include "foundation/text/core_string.h"
#include "objects/core/asset_object.h"
#include "objects/entities/component_messages.h"

constexpr ClassId kClassIdControllerAssetBase = 93;
constexpr MemoryTag kMemoryTagControllerLinks = 68;

// Sent to a controller asset's users when its content changes.
extern MessageDescriptor kMessageControllerChanged;
// Sent by clips to their users when a clip changed or is released.
extern MessageDescriptor kMessageMotionChanged;
extern MessageDescriptor kMessageMotionReleased;
// Puts the three descriptors into the message list once (before the message ids are assigned).
void AppendControllerMessages();

// Built by the clip-binding code from a definition and its clips; opaque here.
struct ClipBindingSet;
// The clip replacements of an override asset; opaque here.
struct ClipOverrideTable;
class PageAllocator;
class ReferenceIndexTable;

// Builds the clip bindings of a definition in the asset's allocator; null until the clip-binding
// code installs it (the bindings then stay null).
using ClipBindingSetBuilder = ClipBindingSet* (*)(const ControllerDefinition* definition,
                                                  const DynamicArray<GlobalObjectId>& clips, PageAllocator& allocator);
void SetClipBindingSetBuilder(ClipBindingSetBuilder builder);
ClipBindingSetBuilder GetClipBindingSetBuilder();

// The user list of an asset a controller depends on; null when it has none. Until the clip classes
// install theirs, only controller assets have one.
using DependencyUserList = MessageLinkList* (*)(Object* asset);
void SetDependencyUserList(DependencyUserList lookup);

class ControllerAssetBase : public AssetObject {
 public:
  ControllerAssetBase(MemoryTag memoryTag, int32_t creationMode);
  ~ControllerAssetBase() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The interface in the order its callers fix.
  // The definition, null when there is none; build asks for one to be made when missing.
  virtual ControllerDefinition* GetDefinition(bool build) = 0;
  virtual ClipBindingSet* GetClipBindings() = 0;
  // The clips the definition's blend trees index.
  virtual const DynamicArray<GlobalObjectId>& GetClips() = 0;
  // The name behind a hash, empty when unknown.
  virtual CoreString FindName(uint32_t hash) const = 0;
  virtual const DynamicArray<GlobalObjectId>& GetStateListenerReferences() = 0;
  virtual const ReferenceIndexTable& GetReferenceIndexTable() = 0;
  virtual uint8_t GetStoredFlag() const = 0;
  // Null when the asset replaces none of its clips.
  virtual const ClipOverrideTable* GetClipOverrides() const = 0;
  // Builds the clip bindings when missing.
  virtual void BuildClipBindings() = 0;
  // Copies the dependency references into out.
  virtual bool CopyDependencies(DynamicArray<GlobalObjectId>& out) = 0;
  // Empties the content and tells the users.
  virtual void ResetAndNotify() = 0;
  // Links this asset into the user list of every dependency that resolves.
  virtual void RelinkDependencies();

  // controller-changed to every user (last linked first), then every link dropped.
  void NotifyUsersAndClearLinks();
  MessageLinkList& GetUsers() { return users_; }
  MessageLinkList& GetDependencies() { return dependencies_; }

  static TypeInfo typeInfo;

 private:
  MessageLinkList users_;
  MessageLinkList dependencies_;
};

// The user list of a controller asset; null for any other object.
MessageLinkList* ControllerAssetUsers(Object* object);
// Registers the class with the type registry (parent AssetObject, abstract).
void RegisterControllerAssetBaseClass();
