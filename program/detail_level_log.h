// The detail-level groups of the loaded scene in the log: on the first and third frame and every
// 30th after, one line per registered group naming its entity, the level the first camera that
// asked the global manager sees and the group's level count.
#pragma once

#include <cstdint>

constexpr uint64_t kDetailLevelLogInterval = 30;

// The frames the scene's per-frame lines are logged on: the first, the third and every 30th.
constexpr bool IsSceneLogFrame(uint64_t frame) {
  return frame == 1 || frame == 3 || frame % kDetailLevelLogInterval == 0;
}

// Logs "detail levels: <entity> shows level <L> of <N> (entry <i>)", or "shows no level" when the
// camera culls the whole group.
void LogDetailLevelGroups(uint64_t frame);
