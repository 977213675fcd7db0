/*
 * Fills the gather entries of the engine's services table with thin adapters. The table passes
 * plain void pointers, so each adapter casts them back to the types its gather function takes and
 * returns that function's result unchanged. The two size functions need no cast and go in
 * directly.
 */
#include "gi/integration/gi_gather_services.h"

#include "gi/data/gather/gather_key_resolution.h"
#include "gi/data/gather/gather_outputs.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/points/gi_iw_output_records.h"
#include "gi/runtime/entries/gi_input_entries.h"

namespace {
void* InitColourInput(const GiHashKey& key, int32_t count, void* buffer) {
  return InitWordOutputRecord(key, count, static_cast<GiIwOutputRecord*>(buffer));
}
void* InitLevelInput(const GiHashKey& key, int32_t count, void* buffer) {
  return InitByteOutputRecord(key, count, static_cast<GiIwOutputRecord*>(buffer));
}
// A null key becomes the address of the shared invalid key, so the gather functions get a readable
// key for the object list and both filters.
const GiHashKey* KeyOrNone(const void* key) {
  return key != nullptr ? static_cast<const GiHashKey*>(key) : &kGiInvalidKey;
}
// updateTarget is the address of a pointer and is read through here, so it must not be null
// itself.
bool MarkInputs(const void* gatherTable, const void* keyTables, const void* objectList, const void* filterA,
                const void* filterB, void* objectArray, void* const* updateTarget) {
  return EnableOverridesForKeys(static_cast<const uint8_t*>(gatherTable), static_cast<const uint8_t*>(keyTables),
                                KeyOrNone(objectList), KeyOrNone(filterA), KeyOrNone(filterB),
                                static_cast<GiKeyMatch*>(objectArray), static_cast<GiGatherInputState*>(*updateTarget));
}
// Unlike MarkInputs, this takes the input state from a GiEntryColourUpdate, which carries it
// together with the new colour.
bool ColourInputs(const void* gatherTable, const void* keyTables, const void* objectList, const void* filterA,
                  const void* filterB, void* objectArray, void* colourUpdate) {
  const auto* update = static_cast<const GiEntryColourUpdate*>(colourUpdate);
  return SetOverrideColourForKeys(static_cast<const uint8_t*>(gatherTable), static_cast<const uint8_t*>(keyTables),
                                  KeyOrNone(objectList), KeyOrNone(filterA), KeyOrNone(filterB),
                                  static_cast<GiKeyMatch*>(objectArray), update->colour,
                                  static_cast<GiGatherInputState*>(update->target));
}
}  // namespace

void GiAddGatherServices(GiEngineServices* services) {
  services->initWordOutputRecord = &InitColourInput;
  services->initByteOutputRecord = &InitLevelInput;
  services->wordOutputSize = &GiIwGetWordOutputSize;
  services->byteOutputSize = &GiIwGetByteOutputSize;
  services->enableOverridesForKeys = &MarkInputs;
  services->setOverrideColourForKeys = &ColourInputs;
}
