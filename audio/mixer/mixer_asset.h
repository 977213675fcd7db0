// MixerAsset (class 240): a named audio mixer. It owns the constant MixerDefinition read from its
// stored data and, once the mixer is first used, the live MixerInstance built from it on the audio
// engine; the audio system manager advances it every frame. It answers exposed parameters by name,
// moves between snapshots, applies group mute and solo, and routes its output into the manager's
// default group or into a group of another mixer. Main thread only.
#pragma once

#include <cstdint>

#include "audio/mixer/mixer_instance.h"
#include "audio/system/managed_mixer.h"
#include "foundation/containers/dynamic_array.h"
#include "objects/core/asset_object.h"
#include "serialization/archives/blob_allocator.h"

class MixGroupAsset;
class MixSnapshotAsset;

constexpr ClassId kClassIdMixerAsset = 240;

class MixerAsset : public AssetObject, public ManagedMixer {
 public:
  MixerAsset(MemoryTag memoryTag, int32_t creationMode);
  ~MixerAsset() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override { ResetSuspendSettings(); }
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override { Unregister(); }
  void CheckConsistency() override { FixStartSnapshot(); }

  // The mixer's own operations, in the order of their slots.
  // Whether parameter and snapshot changes are taken now: the live mixer exists.
  virtual bool IsReady() const { return instance != nullptr; }
  virtual int32_t GetStartSnapshotIndex();
  virtual void ApplyStartSnapshot();
  // Definitions come from stored data only: no builder.
  virtual MixerDefinition* BuildDefinition() { return nullptr; }
  virtual bool SetFloat(const char* name, float value);
  virtual bool ClearFloat(const char* name);
  // Told after a snapshot operation; nothing listens in this system.
  virtual void OnSnapshotChanged(GlobalObjectId) {}

  // ManagedMixer.
  void UpdateMixer(float elapsedSeconds) override { Update(elapsedSeconds); }
  void DestroyMixerInstance() override { DestroyInstanceOnly(); }
  bool OutputsInto(const ManagedMixer* mixer) const override;
  bool FollowsUnscaledTime() const override { return updateMode != 0; }

  void ResetSuspendSettings();
  bool EnsureInstance();
  // The index of the exposed parameter name in the built mixer; -1 when the mixer cannot be built
  // (reported), is not ready where ready is asked for, or exposes no such parameter (reported).
  int32_t ExposedParameterIndex(const char* name, bool ready);
  MixGroup* GetGroupUnit(const MixerIdentifier& group);
  // Wakes this mixer and every mixer its output leads to.
  void EnsureActiveChain();
  void DestroyInstanceOnly();
  void DestroyInstance();
  void Register();
  void Unregister();
  void Update(float elapsedSeconds);
  // The threshold the live mixer is updated with: 0 with suspension off.
  float SilenceThreshold() const;

  bool GetFloat(const char* name, float* value);
  int32_t GetSnapshotIndex(GlobalObjectId snapshot);
  void TransitionToSnapshot(GlobalObjectId snapshot, float seconds);
  void ResetToSnapshot(GlobalObjectId snapshot);
  void ClearParameterOverrides();
  // False (reported) when a snapshot is not one of this mixer's; nothing changes then.
  bool TransitionToSnapshots(const GlobalObjectId* snapshots, const float* weights, int32_t count, float seconds);
  GlobalObjectId FindSnapshot(const char* name) const;
  void FixStartSnapshot();

  void FindMatchingGroups(const char* text, DynamicArray<GlobalObjectId>& found);
  void SetOutputGroup(GlobalObjectId group);
  // Whether mixer is reached from group by following owning mixers and their output groups.
  static bool IsOutputAncestorOf(const MixerAsset* mixer, GlobalObjectId group);
  void ConnectOutput();
  void ApplyGroupMuteSolo();
  void SyncEffectBypass();

  // Fields in declaration order. The allocator serves the relocatable region, so the definition's
  // 32-bit relative offsets always reach.
  RegionBlobAllocator allocator;
  GlobalObjectId masterGroup = 0;
  DynamicArray<GlobalObjectId> snapshots{nullptr, 68, 0, 0};
  GlobalObjectId startSnapshot = 0;
  MixerDefinition* definition = nullptr;
  MixerInstance* instance = nullptr;
  GlobalObjectId outputGroup = 0;
  float suspendThreshold = 0.0f;
  bool enableSuspend = true;
  int32_t updateMode = 0;

 private:
  template <class Archive>
  void TransferDefinition(Archive& archive);
};

MixerAsset* AsMixerAsset(Object* object);
// For a mix group asset: the engine group of its group in its mixer, and that mixer (null when the
// asset, its mixer or the live mixer is missing). The audio module hands them to the emitters and
// the audio manager.
MixGroup* MixGroupAssetTarget(GlobalObjectId groupAsset);
const ManagedMixer* MixGroupAssetMixer(GlobalObjectId groupAsset);
// Wakes the chain of the mixer a mix group asset belongs to (nothing without one).
void WakeMixerOfGroupAsset(GlobalObjectId groupAsset);
// Registers the mixer, mix group and snapshot asset classes (once).
void RegisterMixerAssetClasses();
// Whether the audio system runs (an engine, audio not disabled).
bool MixerAudioEnabled();
