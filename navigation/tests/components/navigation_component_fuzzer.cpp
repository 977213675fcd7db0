// Arbitrary bytes read as the navigation agent, the navigation link component and the navigation
// obstacle by every reader (the obstacle's older forms included), then written and remapped again and
// the settings clamped. Nothing may crash, hang or leak, and no stored area outside 0 to 31 may
// survive a read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "navigation/navigation_agent.h"
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/tests/navigation_fuzz_support.h"
#include "serialization/tests/fuzz_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartQuietObjectSystemOnce() || size > (1u << 20)) return 0;
  ReadInEveryForm<NavigationAgent>(data, size, kNavigationAgentTypeName, [](NavigationAgent& agent) {
    WriteAndRemapForFuzzing(agent);
    agent.SetPriority(agent.GetPriority());
    if (agent.GetPriority() < 0 || agent.GetPriority() > 99 || !(agent.GetRadius() >= kMinimumSize)) std::abort();
    agent.BuildMotionParams();
  });
  ReadInEveryForm<NavigationLinkComponent>(data, size, kNavigationLinkComponentTypeName,
                                           [](NavigationLinkComponent& link) {
                                             if (link.GetArea() > 31) std::abort();
                                             WriteAndRemapForFuzzing(link);
                                             link.HaveEndsMoved();
                                           });
  ReadInEveryForm<NavigationObstacle>(data, size, kNavigationObstacleTypeName, [](NavigationObstacle& obstacle) {
    WriteAndRemapForFuzzing(obstacle);
    obstacle.CheckConsistency();
    if (!(obstacle.GetExtents().x >= kMinimumSize) || !(obstacle.GetStillDelay() >= 0.0f)) std::abort();
    obstacle.UpdateCarvingState();
    CarvingShape shape;
    obstacle.WriteCarvingShape(&shape);
  });
  return 0;
}
