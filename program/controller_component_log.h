// The controller animation components of the loaded scene in the log: every 30th frame one line per
// component, naming its entity, the entity's local position and the state its first layer plays.
#pragma once

#include <cstdint>

// Logs "animation: <entity> position (x, y, z) state <name>" when frame is a multiple of the
// interval the clip players' lines use.
void LogControllerComponents(uint64_t frame);
