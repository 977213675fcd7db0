// The public operations on a system's gather outputs: setting up the word and pair outputs, the
// colour overrides of the inputs that up to three keys select, the full updates from an input image
// and the quick updates after override colours changed. No locks; the caller serialises the calls
// of one system and owns every record, the workspace and the image.
#pragma once
#include <cstdint>

#include "gi/data/gather/gather_input_state.h"
#include "gi/data/gather/gather_key_resolution.h"
#include "gi/data/gather/gather_layouts.h"

// Key and count into the head, every entry the zero colour's encoding; null for a null record.
GiIwOutputRecord* InitWordOutputRecord(GiHashKey key, int32_t count, GiIwOutputRecord* record);
GiIwOutputRecord* InitPairOutputRecord(GiHashKey key, int32_t count, GiIwOutputRecord* record);
// The same for a system's QXIW outputs: null without a report for a null object or record.
GiIwOutputRecord* GiIwInitWordOutput(const GiIwObject* iwObject, GiIwOutputRecord* record);
GiIwOutputRecord* GiIwInitPairOutput(const GiIwObject* iwObject, GiIwOutputRecord* record);

// Switch on (pair output) the override of every input the keys select, or set its colour (limited to
// 0..kGatherHalfUpper, NaN to the bound). True when an input was selected; a key not held changes
// nothing.
bool EnableOverridesForKeys(const uint8_t* gatherTable, const uint8_t* keyTables, const GiHashKey* key1,
                            const GiHashKey* key2, const GiHashKey* key3, GiKeyMatch* workspace,
                            GiGatherInputState* state);
bool SetOverrideColourForKeys(const uint8_t* gatherTable, const uint8_t* keyTables, const GiHashKey* key1,
                              const GiHashKey* key2, const GiHashKey* key3, GiKeyMatch* workspace,
                              const float colour[4], GiGatherInputState* state);
// Checked forms (the object with its key tables; null state or workspace: false, no report); true
// once the inner operation ran, whatever it found.
bool GiGatherEnableOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject, const GiHashKey* key1,
                             const GiHashKey* key2, const GiHashKey* key3, GiKeyMatch* workspace);
bool GiGatherSetOverrideColour(GiGatherInputState* state, const GiGatherObject* gatherObject, const GiHashKey* key1,
                               const GiHashKey* key2, const GiHashKey* key3, const float colour[4],
                               GiKeyMatch* workspace);

// The input image: the first four fields of an image description.
struct GiGatherImage {
  const void* texels;
  int32_t width;
  int32_t height;
  int32_t rowPitch;
};
// Full updates (sample positions shifted right by shift). The object is trusted, the arguments are
// checked; a table without samples leaves everything as it was. The pair update refuses a scale
// not above 0.
bool GiGatherUpdateWordOutput(GiGatherInputState* state, const GiGatherObject* gatherObject,
                              const GiGatherImage* image, int32_t shift, GiIwOutputRecord* wordOutput);
bool GiGatherUpdatePairOutput(GiGatherInputState* state, const GiGatherObject* gatherObject,
                              const GiGatherImage* image, float scale, int32_t shift, GiIwOutputRecord* pairOutput);
// Quick updates: refused with a warning while the output needs a full gather; nothing to do is true.
bool GiGatherApplyWordOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject,
                                GiIwOutputRecord* wordOutput);
bool GiGatherApplyPairOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject,
                                GiIwOutputRecord* pairOutput);
