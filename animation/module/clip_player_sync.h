// The state synchronisation interface of clip players: the networking layer reads and writes the
// enabled flag, weight and time of every playback record of a player through it, while the clip
// player class is initialised. Written states come from peers: non-finite values are refused and
// weights clamped to [0, 1] before anything is stored.
#pragma once

#include <cstdint>

#include "objects/interfaces/module_interfaces.h"

constexpr MemoryTag kMemoryTagClipPlayerSync = kMemoryTagAnimationClassInterface;

struct ClipStateSnapshot {
  bool enabled;
  float weight;
  float time;  // the record's unwrapped time, rounded to 32 bits
};

// What a clip player offers the synchronisation: its playback records, built on request.
class SyncedClipStates {
 public:
  // Builds the records when needed; their count.
  virtual int32_t BuildStates() = 0;
  virtual bool IsStateEnabled(int32_t index) const = 0;
  virtual float GetStateWeight(int32_t index) const = 0;
  virtual double GetStateTime(int32_t index) const = 0;
  virtual void SetStateEnabled(int32_t index, bool enabled) = 0;
  // The weight alone: no fade changes.
  virtual void SetStateWeight(int32_t index, float weight) = 0;
  virtual void SetStateTime(int32_t index, double time) = 0;

 protected:
  ~SyncedClipStates() = default;
};

// Published in the animation class's interface slot.
class AnimationClassInterface {
 public:
  virtual int32_t GetStateCount(SyncedClipStates& player);
  // count records at most, those the player has.
  virtual void ReadStates(SyncedClipStates& player, ClipStateSnapshot* snapshots, int32_t count);
  // A snapshot with a non-finite weight or time changes nothing of its record.
  virtual void WriteStates(SyncedClipStates& player, const ClipStateSnapshot* snapshots, int32_t count);
  virtual ~AnimationClassInterface() = default;
};
using ClipPlayerSyncInterface = AnimationClassInterface;

inline ClipPlayerSyncInterface* GetClipPlayerSyncInterface() { return GetAnimationClassInterface(); }
inline void SetClipPlayerSyncInterface(ClipPlayerSyncInterface* object) { SetAnimationClassInterface(object); }
// Run by the clip player class's initialisation and clean-up; allocation failure publishes null.
void CreateClipPlayerSyncInterface();
void DestroyClipPlayerSyncInterface();
