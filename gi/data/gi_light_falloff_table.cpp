/*
 * Fills a falloff table with defaults, running the constant curve backwards into elements 14 to 2.
 */
#include "gi/data/gi_light_falloff_table.h"

#include "gi/data/gi_data_constants.h"

void GiLightFalloffTable::Construct() {
  values[0] = 0.0f;
  values[1] = 0.0f;
  for (int i = 0; i < 13; ++i) values[14 - i] = kGiFalloffDefaults[i];
  values[15] = 1.0f;
}
