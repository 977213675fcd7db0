// The classes the flare tests run with: flare assets, flare components with the camera switch, and
// halos with theirs, defined before the object system starts and undefined after it stops.
#pragma once

#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_component.h"
#include "render/lighting/flares/light_halo.h"

inline bool DefineFlareTestClasses() {
  return DefineFlareAssetClass() && DefineFlareComponentClasses() && DefineHaloClasses();
}

inline void UndefineFlareTestClasses() {
  UndefineHaloClasses();
  UndefineFlareComponentClasses();
  UndefineFlareAssetClass();
}
