#include "animation/module/clip_player_sync.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {
constexpr size_t kInterfaceAlignment = 16;
}  // namespace

int32_t AnimationClassInterface::GetStateCount(SyncedClipStates& player) { return player.BuildStates(); }

void AnimationClassInterface::ReadStates(SyncedClipStates& player, ClipStateSnapshot* snapshots, int32_t count) {
  const int32_t available = std::min(count, player.BuildStates());
  for (int32_t i = 0; i < available; ++i) {
    snapshots[i].enabled = player.IsStateEnabled(i);
    snapshots[i].weight = player.GetStateWeight(i);
    snapshots[i].time = static_cast<float>(player.GetStateTime(i));
  }
}

void AnimationClassInterface::WriteStates(SyncedClipStates& player, const ClipStateSnapshot* snapshots,
                                          int32_t count) {
  const int32_t available = std::min(count, player.BuildStates());
  for (int32_t i = 0; i < available; ++i) {
    const ClipStateSnapshot& snapshot = snapshots[i];
    if (!std::isfinite(snapshot.weight) || !std::isfinite(snapshot.time)) continue;
    player.SetStateEnabled(i, snapshot.enabled);
    player.SetStateWeight(i, std::clamp(snapshot.weight, 0.0f, 1.0f));
    player.SetStateTime(i, snapshot.time);
  }
}

void CreateClipPlayerSyncInterface() {
  if (GetClipPlayerSyncInterface() != nullptr) return;
  void* memory =
      AllocateAligned(sizeof(AnimationClassInterface), kMemoryTagClipPlayerSync, kInterfaceAlignment, __FILE__, __LINE__);
  SetClipPlayerSyncInterface(memory != nullptr ? new (memory) AnimationClassInterface() : nullptr);
}

void DestroyClipPlayerSyncInterface() {
  if (ClipPlayerSyncInterface* object = GetClipPlayerSyncInterface()) {
    object->~AnimationClassInterface();
    FreeTagged(object, kMemoryTagClipPlayerSync);
  }
  SetClipPlayerSyncInterface(nullptr);
}
