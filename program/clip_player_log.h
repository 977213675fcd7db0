// The clip players of the loaded scene in the log: every 30th frame one line per playing player,
// naming its entity, its clip, the clip time and the entity's local position.
#pragma once

#include <cstdint>

constexpr uint64_t kClipPlayerLogInterval = 30;

// Logs "clip player: <entity> <clip> t=<time> position (x, y, z)" when frame is a multiple of the
// interval.
void LogClipPlayers(uint64_t frame);
