// The table of a light's distance falloff the runtime's direct-light kernels read: sixteen values,
// 0 at elements 0 and 1, the curve from the farthest sample (element 2) to the light (element 14),
// and 1 at element 15. The manager overwrites elements 2 to 14 with the engine's own curve.
#pragma once

struct GiLightFalloffTable {
  float values[16];

  // The defaults: kGiFalloffDefaults with element 14 taking the first and element 2 the last.
  void Construct();
};
