// NavigationLinkComponent: what the navigation manager keeps of a link component in its registry: the
// component's registry index, and the call that drops its point link when the mesh goes. The
// component (its ends, transfer and point link) is built over these members.
#pragma once

#include <cstdint>

class NavigationLinkComponent {
 public:
  // Position in the manager's link registry; -1 while not registered.
  int32_t registryIndex = -1;

  // Drops the component's point link (the mesh that held it is going).
  void ReleasePointLink() {}
};
