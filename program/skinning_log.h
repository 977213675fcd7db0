// The skeleton poses that skinned meshes follow, in the log: every 30th frame, for each controller
// component that animates its skeleton's pose rather than transforms, the turn of its second bone
// about z relative to the bone above it.
#pragma once

#include <cstdint>

// Logs "skinning: <entity> bone 1 rotation z <degrees>" when frame is a multiple of the clip
// players' log interval.
void LogSkinningPoses(uint64_t frame);
