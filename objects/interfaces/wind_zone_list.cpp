/*
 * Keeps the address of the installed wind zone list and gives a static empty list otherwise.
 */
#include "objects/interfaces/wind_zone_list.h"

namespace {
const WindZoneList* gInstalled = nullptr;
}  // namespace

const WindZoneList& GetWindZoneList() {
  static const WindZoneList kEmpty;
  return gInstalled != nullptr ? *gInstalled : kEmpty;
}

void SetWindZoneList(const WindZoneList* list) { gInstalled = list; }
