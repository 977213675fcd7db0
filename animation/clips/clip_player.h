// ClipPlayerComponent (class 111): plays clips directly on its entity and the transforms below it,
// without a controller. It keeps one playback record per clip, advances them in the update loop,
// handles cross-fades, blends and queued copies, binds the clips' curves to their targets and mixes
// the records' weighted samples into them. Main thread only.
#pragma once

#include <cstdint>

#include "animation/clips/clip_state.h"
#include "animation/module/clip_player_sync.h"
#include "objects/animation/animation_binding.h"
#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdClipPlayer = 111;
constexpr int16_t kClipPlayerVersion = 3;
constexpr MemoryTag kMemoryTagClipPlayerLists = 25;
// Clip copies made by AddClip.
constexpr MemoryTag kMemoryTagClipCopies = 50;
// Play modes: this bit makes an operation affect every record, not only the target's layer.
constexpr int32_t kClipPlayAllLayers = 4;
constexpr int32_t kClipPlayQueued = 1;
// The whole clip for AddClip.
constexpr int32_t kClipWholeFirstFrame = INT32_MIN;
constexpr int32_t kClipWholeLastFrame = INT32_MAX;
constexpr int32_t kClipPlayerMaxActiveStates = 32;

// Report lines.
constexpr int32_t kNoDefaultRecordLine = 403;
constexpr int32_t kBlendNoRecordLine = 416;
constexpr int32_t kCrossFadeNoRecordLine = 424;
constexpr int32_t kQueueNoRecordLine = 433;
constexpr int32_t kBlendForeignRecordLine = 457;
constexpr int32_t kCrossFadeForeignRecordLine = 519;
constexpr int32_t kQueueForeignRecordLine = 527;
constexpr int32_t kNotLegacyClipLine = 2019;

// Binding kinds.
constexpr int32_t kClipBindingUnresolved = 0;
constexpr int32_t kClipBindingPosition = 1;
constexpr int32_t kClipBindingRotation = 2;
constexpr int32_t kClipBindingScale = 3;
constexpr int32_t kClipBindingEuler = 4;
constexpr int32_t kClipBindingFloatField = 5;
constexpr int32_t kClipBindingBoolField = 6;
constexpr int32_t kClipBindingEntityActive = 7;
constexpr int32_t kClipBindingIntField = 8;
constexpr int32_t kClipBindingObjectField = 9;
// Material property value kinds (the low 4 bits of a packed material kind).
constexpr int32_t kClipMaterialFloat = 10;
constexpr int32_t kClipMaterialVectorComponent = 11;
constexpr int32_t kClipMaterialScaleOffsetComponent = 12;

// One resolved target. The first four fields have the bound property's layout. The material
// property id keeps its own 32-bit field: built-in ids carry bits 30 and 31, which a packed kind
// would lose.
struct ClipPlayerBinding {
  uintptr_t target;
  int32_t kind;
  AnimationBindingHandler* handler;
  Object* component;
  int32_t targetId;
  uint32_t stateMask;
  int32_t materialPropertyId;

  const BoundAnimationProperty& AsBoundProperty() const {
    return *reinterpret_cast<const BoundAnimationProperty*>(this);
  }
};
static_assert(offsetof(ClipPlayerBinding, target) == offsetof(BoundAnimationProperty, entryIndex) &&
              offsetof(ClipPlayerBinding, kind) == offsetof(BoundAnimationProperty, kind) &&
              offsetof(ClipPlayerBinding, handler) == offsetof(BoundAnimationProperty, handler) &&
              offsetof(ClipPlayerBinding, component) == offsetof(BoundAnimationProperty, target));

// The parsed form of a material attribute ("name", "name.c" or "[i].name.c").
struct MaterialAttribute {
  int32_t materialIndex;
  int32_t valueKind;  // 10, 11 or 12
  int32_t propertyId;
  int32_t component;
};
// False for a text of no such form.
bool ParseMaterialAttribute(const char* attribute, MaterialAttribute& out);
// The target of a curve of class 4 (target the transform) or 1 (target the entity): the transform
// channels and the entity's active flag by their fixed names, any other attribute a float or boolean
// field of the target's own layout at that dotted path (targetOut its address). False (kind 0) when
// nothing bindable is found.
bool ResolveClipProperty(int32_t classId, Object& target, const char* attribute, uintptr_t& targetOut,
                         int32_t& kindOut);
// The ELF hash over signed chars of path and attribute, xor 4; 0 and 1 become 2.
uint32_t BindingKeyHash(const char* path, const char* attribute);

struct ClipQueueEntry {
  int32_t playMode;
  int32_t reserved;
  float fadeLength;
  ClipState* state;
};

class ClipPlayerComponent;
struct ClipPlayerListNode {
  ClipPlayerListNode* previous = nullptr;
  ClipPlayerListNode* next = nullptr;
  ClipPlayerComponent* owner = nullptr;
  bool IsLinked() const { return next != nullptr; }
  void Unlink();
  void LinkBefore(ClipPlayerListNode& head);
};

class ClipPlayerComponent : public EnableableComponent, public SyncedClipStates {
 public:
  static constexpr int16_t kTransferVersion = kClipPlayerVersion;

  ClipPlayerComponent(MemoryTag memoryTag, int32_t creationMode);
  ~ClipPlayerComponent() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void CompleteSetup(int32_t mode) override { OnActivate(mode); }
  void Deactivate(int32_t mode) override;
  void BecameActive() override { AddToUpdateList(); }
  void BecameInactive() override { updateListNode.Unlink(); }
  void CleanupBeforeDestroy() override;

  bool Play(const char* name, int32_t playMode);
  bool PlayDefault(int32_t playMode);
  void CrossFadeByName(const char* name, float fadeLength, int32_t playMode);
  void BlendByName(const char* name, float targetWeight, float fadeLength);
  ClipState* QueueByName(const char* name, float fadeLength, bool playNow, int32_t playMode);
  void Stop(const char* name);
  void StopAll();
  void Rewind(const char* name);
  void RewindAll();
  void Sample();
  bool IsPlaying(const char* name) const;
  bool IsAnyPlaying() const;
  ClipState* FindState(const char* name);
  int32_t GetStateCount();
  ClipState* GetStateAt(int32_t index);
  void AddClip(ClipAsset* clip, const char* name, int32_t firstFrame, int32_t lastFrame, bool addLoopFrame);
  void RemoveClip(ClipAsset* clip);
  void RemoveClipByName(const char* name);
  int32_t GetClipCount() const { return static_cast<int32_t>(clips.size); }
  void SetDefaultClip(GlobalObjectId reference) { defaultClip = reference; }
  void SetWrapMode(int32_t mode);
  void SetAnimateInFixedStep(bool value);
  void SetCullingMode(int32_t mode);
  void SyncLayer(int32_t layer);

  void Update(double time);
  void SampleAndApply();
  void RebuildBindings();

  void CrossFadeState(ClipState* target, float fadeLength, int32_t playMode, bool clearQueue);
  void BlendState(ClipState* target, float targetWeight, float fadeLength);
  ClipState* QueueState(ClipState* state, float fadeLength, bool playNow, int32_t playMode);
  void AddToUpdateList();

  // The state synchronisation.
  int32_t BuildStates() override;
  bool IsStateEnabled(int32_t index) const override { return states[index]->IsEnabled(); }
  float GetStateWeight(int32_t index) const override { return states[index]->weight; }
  double GetStateTime(int32_t index) const override { return states[index]->time; }
  void SetStateEnabled(int32_t index, bool enabled) override { states[index]->SetEnabled(enabled); }
  void SetStateWeight(int32_t index, float value) override { states[index]->weight = value; }
  void SetStateTime(int32_t index, double value) override { states[index]->SetTime(static_cast<float>(value)); }

  static TypeInfo typeInfo;

  int32_t wrapMode = 0;
  uint8_t playAutomatically = 1;
  uint8_t animateInFixedStep = 0;
  uint8_t anyRendererVisible = 0;
  int32_t cullingMode = 0;
  DynamicArray<TransformComponent*> animatedTransforms;
  uint32_t transformChangeMask = 0;
  DynamicArray<Object*> cullingRenderers;
  DynamicArray<ClipPlayerBinding> bindings;
  DynamicArray<ClipState*> states;
  ClipState* activeStates[kClipPlayerMaxActiveStates] = {};
  int32_t activeStateCount = 0;
  uint32_t dirtyFlags = 0;
  ClipPlayerListNode updateListNode;
  DynamicArray<int32_t> syncedLayers;
  GlobalObjectId defaultClip = 0;
  DynamicArray<GlobalObjectId> clips;
  DynamicArray<GlobalObjectId> ownedClips;
  DynamicArray<ClipQueueEntry> queue;

 private:
  void OnActivate(int32_t flags);
  // Culling mode 1: the renderers below the entity are watched for visibility.
  void CollectCullingRenderers();
  void ReleaseCullingRenderers();
  void UpdateVisibility();
  void RelinkAndUpdateWhenVisible();
  static void OnRendererEvent(void* userData, Object* renderer, int32_t eventCode);
  void DestroyStates();
  ClipState* NewState(const char* name, ClipAsset* clip, bool isCopy, int32_t mode);
  void DestroyState(size_t index);
  // Destroys at once, or marks while the update or an event walk runs.
  void RemoveStateAt(size_t index);
  void RemovePendingStates();
  ClipState* CloneState(ClipState* state);
  ClipAsset* CheckPlayableClip(ClipAsset* clip);
  int32_t FindStateIndex(const ClipState* state) const;
  ClipState* FindStateNoBuild(const char* name) const;
  void RemainingPlayTime(int32_t layer, float& all, float& inLayer) const;
  void SyncLayerStates(int32_t layer);
  void SortStates();
  bool RefreshActiveStates();
  void BlendStates(bool masked);
  void ApplyAdditiveStates();
  void NotifyAnimatedTransforms();
  void ValidateBindingTargets();
  void ReleaseBindings();
  template <class Archive>
  void TransferFields(Archive& archive);

  int32_t walkDepth_ = 0;
};

// What ComputeLayerWeights reads of a record.
// The normalised weights of count records for one binding: selection is a mask over the records
// (masked form, bindingIndex < 0) or, with bindingIndex ≥ 0, the records eligible for that binding.
void ComputeLayerWeights(ClipState* const* records, int32_t count, uint32_t mask, int32_t bindingIndex, float* out);
// Writes one float to a non-transform binding.
void ApplyFloatBinding(const ClipPlayerBinding& binding, float value);

// Registers class 111 with its class callbacks.
void RegisterClipPlayerClass();
void InitializeClipPlayerClass();
void ShutdownClipPlayerClass();
