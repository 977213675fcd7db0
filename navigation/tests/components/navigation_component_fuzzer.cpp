// Arbitrary bytes read as the navigation agent and the navigation link component by every reader,
// then written and remapped again and the settings clamped. Nothing may crash, hang or leak, and no
// stored area outside 0 to 31 may survive a read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "navigation/navigation_agent.h"
#include "navigation/navigation_link_component.h"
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
  return 0;
}
