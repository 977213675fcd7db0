// ControllerOverrideAsset (class 221): a controller that plays another controller with some of its
// clips replaced. Layers, states and parameters come from the wrapped controller; the asset keeps
// one replacement per source clip and builds its own clip bindings from the wrapped controller's
// definition and the replaced clip list. It passes every change of the wrapped controller or of its
// clips on to its own users.
#pragma once

#include <cstdint>

#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_asset_base.h"

constexpr ClassId kClassIdControllerOverrideAsset = 221;
// Chains of override assets from stored data are followed this deep at most.
constexpr int kOverrideChainDepthLimit = 32;

struct ClipOverridePair {
  GlobalObjectId sourceClip;
  GlobalObjectId overrideClip;  // may be 0: the source clip stays

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.TransferReference(sourceClip, "sourceClip");
    archive.TransferReference(overrideClip, "overrideClip");
  }
};

// The replacements of an override asset: at most one pair per source clip.
struct ClipOverrideTable {
  DynamicArray<ClipOverridePair> pairs;
};

class ControllerOverrideAsset : public ControllerAssetBase {
 public:
  ControllerOverrideAsset(MemoryTag memoryTag, int32_t creationMode);
  ~ControllerOverrideAsset() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  // After loading: links to the wrapped controller, tells the users and builds the clip bindings.
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;

  // The wrapped controller's definition; null without one.
  ControllerDefinition* GetDefinition(bool build) override;
  // Built when absent.
  ClipBindingSet* GetClipBindings() override;
  // The wrapped controller's clips with the replacements applied.
  const DynamicArray<GlobalObjectId>& GetClips() override;
  CoreString FindName(uint32_t hash) const override;
  const DynamicArray<GlobalObjectId>& GetStateListenerReferences() override;
  const ReferenceIndexTable& GetReferenceIndexTable() override;
  uint8_t GetStoredFlag() const override;
  const ClipOverrideTable* GetClipOverrides() const override { return &overrides_; }
  void BuildClipBindings() override;
  // The clips like GetClips, with a pair's replacement as stored even when it is 0.
  bool CopyDependencies(DynamicArray<GlobalObjectId>& out) override;
  void ResetAndNotify() override;
  // Frees the clip bindings.
  void ClearCompiledData();

  // Refuses an override controller (reported); the same controller again changes nothing.
  void SetController(GlobalObjectId reference);
  GlobalObjectId GetController() const { return controller_; }
  // The wrapped controller's clips, or an empty list without one.
  const DynamicArray<GlobalObjectId>& GetSourceClips();
  // The first source clip named name (bytewise), or 0.
  GlobalObjectId FindSourceClipByName(const char* name);
  // The replacement of the source clip named name: with resolve, the source clip when the
  // replacement does not resolve; without, the stored replacement (possibly 0). The source clip
  // itself without a pair; 0 without such a source clip.
  GlobalObjectId GetOverrideClipByName(const char* name, bool resolve);
  // entry point for scripts' override look-up by clip (no binding row in game's tables): nothing in game calls it.
  GlobalObjectId GetOverrideClip(GlobalObjectId source, bool resolve);
  // Sets the replacement of the source clip named name (the pair is added when absent); nothing
  // when no source clip has the name.
  void SetOverrideClipByName(const char* name, GlobalObjectId overrideClip, bool clearCompiled);
  // entry point for scripts' override setter by clip (no binding row in game's tables): nothing in game calls it.
  void SetOverrideClip(GlobalObjectId source, GlobalObjectId overrideClip, bool clearCompiled);
  DynamicArray<ClipOverridePair>& Pairs() { return overrides_.pairs; }
  ClipBindingSet* GetCompiledClipSet() const { return compiledClipSet_; }

  // A change of the wrapped controller or of a linked clip: the clip bindings go, the users are told.
  void OnSourceChanged();
  static void HandleSourceChanged(Object* receiver, int32_t messageId, const MessagePayload& payload);
  static void RegisterMessageHandlers();

  static TypeInfo typeInfo;

 private:
  ControllerAssetBase* ResolveController() const;
  ClipOverridePair* FindPair(GlobalObjectId source);
  // The effective clips into out; with storedOverrides a pair's replacement as stored.
  bool CollectClips(DynamicArray<GlobalObjectId>& out, bool storedOverrides);

  GlobalObjectId controller_ = 0;
  ClipOverrideTable overrides_;
  ClipBindingSet* compiledClipSet_ = nullptr;
  PageAllocator allocator_;
  MessageLink controllerLink_;
  DynamicArray<GlobalObjectId> effectiveClips_;
};

// The controller an override chain ends at: controller itself when it is no override; null when
// the chain ends at a reference that does not resolve or runs deeper than kOverrideChainDepthLimit
// (a cycle in stored data; reported).
ControllerAssetBase* ResolveBaseController(ControllerAssetBase* controller);
// Registers the class (parent ControllerAssetBase) and its message handlers.
void RegisterControllerOverrideAssetClass();
