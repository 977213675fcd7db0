// MotionAssetBase (class 207, abstract): the base of motions, the assets controllers and players
// play. It keeps the motion's users: controllers and players link their own lists to it and receive
// the motion messages when its content changes or it drops its run-time links.
#pragma once

#include "animation/controller/controller_asset_base.h"
#include "app/message_link_list.h"
#include "foundation/math/vector_math.h"
#include "objects/core/asset_object.h"

constexpr ClassId kClassIdMotionAssetBase = 207;

class MotionAssetBase : public AssetObject {
 public:
  MotionAssetBase(MemoryTag memoryTag, int32_t creationMode);
  ~MotionAssetBase() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The queries of motions, in the order their callers fix.
  virtual float GetLength() = 0;
  virtual float GetScalarMeasure() = 0;
  virtual Float3 GetVectorMeasure(Float3& out) = 0;
  // Whether the motion's float tracks already use the current controller names; the named reader
  // renames old attribute names only when this is false.
  virtual bool UsesExtendedControllerNames() = 0;
  virtual bool IsLooping() = 0;
  virtual bool IsLegacy() const = 0;

  // Links list mutually with the motion's users; false when either list could not grow (reported).
  bool AddUser(MessageLinkList& list);
  // Sends message to every user (last linked first).
  void NotifyUsers(const MessageDescriptor& message) { users_.BroadcastNoData(message); }
  void ClearUsers() { users_.DisconnectAll(); }
  MessageLinkList& GetUsers() { return users_; }

  static TypeInfo typeInfo;

 private:
  MessageLinkList users_;
};

// The user list of a motion or a controller asset; null for any other object.
MessageLinkList* AnimationAssetUsers(Object* object);
// Registers the class (abstract, parent AssetObject) and lets controllers link to motions.
void RegisterMotionAssetBaseClass();
