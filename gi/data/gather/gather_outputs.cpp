/*
 * Prepares output records, changes the override settings of inputs chosen by keys, and checks the
 * arguments before the gather kernels run. Enabling an override or changing its colour edits the
 * pair records and raises bits in pairDirty; those bits then decide whether a quick update is
 * enough or a full gather from an image must come first. Key selection goes through
 * ResolveGatherKeys, whose matches and masks are tested against each input of the gather table.
 * The dirty words and the input records in GiGatherInputState are the state these operations
 * share.
 */
#include "gi/data/gather/gather_outputs.h"

#include <cmath>
#include <cstring>

#include "gi/data/gather/gather_quick_updates.h"
#include "gi/data/gather/image_gather.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr uint32_t kQxiwOutputCountOffset = 40;

GiIwOutputRecord* InitRecord(GiHashKey key, int32_t count, GiIwOutputRecord* record, void (*fill)(GiIwOutputRecord*)) {
  if (record == nullptr) return nullptr;
  record->key = key;
  // The count has to be in place before fill is called, because the fill functions loop up to
  // record->count.
  record->count = count;
  fill(record);
  return record;
}

GiIwOutputRecord* InitFromSystem(const GiIwObject* iwObject, GiIwOutputRecord* record, const char* name,
                                 GiIwOutputRecord* (*init)(GiHashKey, int32_t, GiIwOutputRecord*)) {
  // The null tests come first so that a null argument returns without reaching the validator, and
  // the blob is read only after the validator has accepted the object.
  if (iwObject == nullptr || record == nullptr || !ValidateBlobKindIW(iwObject, name, false)) return nullptr;
  int32_t count;
  std::memcpy(&count, static_cast<const uint8_t*>(iwObject->slots[kGiIwBlobSlot].blob) + kQxiwOutputCountOffset, 4);
  return init(iwObject->key, count, record);
}

// Calls visit(i) for each input the keys select, in input order; false when the keys do not resolve
// or select none.
template <typename Visit>
bool ForSelectedInputs(const uint8_t* gatherTable, const uint8_t* keyTables, const GiHashKey* key1,
                       const GiHashKey* key2, const GiHashKey* key3, GiKeyMatch* workspace, Visit visit) {
  int32_t count = 0;
  uint32_t masks[2];
  if (!ResolveGatherKeys(keyTables, key1, key2, key3, workspace, &count, masks)) return false;
  const GiGatherTableView table(gatherTable);
  bool any = false;
  for (int32_t i = 0; i < table.inputs; ++i) {
    const uint32_t value = table.InputValue(i), ids = table.InputIds(i);
    // Both masks are zero after a successful resolution only when no key was given, so every input
    // is selected without looking at the matches.
    bool selected = masks[0] == 0 && masks[1] == 0;
    // The loop stops at the first hit, so an input is visited once even if several matches cover
    // it. A resolution that succeeds with no matches but nonzero masks selects nothing.
    for (int32_t k = 0; k < count && !selected; ++k) {
      // The exclusive or leaves the bits that differ and the mask keeps those that count. Ids
      // 0x00040005 against 0x00030000 differ by 0x00070005; under the mask 0xFFFF0000 that leaves
      // 0x00070000, so the input is not selected.
      selected = ((value ^ workspace[k].value) & masks[0]) == 0 && ((ids ^ workspace[k].ids) & masks[1]) == 0;
    }
    if (selected) visit(i), any = true;
  }
  return any;
}

// The validator runs before the callers take the blobs out of slots 0 and 1, so this check must
// stay ahead of GatherTable and KeyTables.
bool CheckOverrideArguments(const GiGatherObject* object, const void* workspace, const void* state, const char* name) {
  return ValidateGatherObject(object, name, true) && workspace != nullptr && state != nullptr;
}

const uint8_t* GatherTable(const GiGatherObject* object) { return static_cast<const uint8_t*>(object->slots[0].blob); }
const uint8_t* KeyTables(const GiGatherObject* object) { return static_cast<const uint8_t*>(object->slots[1].blob); }

// Steps 1 to 4 of both full updates: false when refused, true in *done when there is nothing to
// gather.
bool CheckFullUpdate(const GiGatherInputState* state, const GiGatherObject* object, const GiGatherImage* image,
                     const void* output, const char* outputName, const char* name, bool* done) {
  // Only the three pointers are checked. The object is read right after this without a test, so it
  // must be non-null with its gather table in slot 0.
  if (!GiRequireArgument(state, "state", name) || !GiRequireArgument(image, "image", name) ||
      !GiRequireArgument(output, outputName, name)) {
    return false;
  }
  *done = GiGatherTableView(GatherTable(object)).samples == 0;
  return true;
}

// The word update passes a scale of 0, the pair update its own scale.
GiImageDesc Describe(const GiGatherImage& image, float scale) {
  return GiImageDesc{image.texels, image.width, image.height, image.rowPitch, 1, scale};
}

// The member pointer picks wordDirty or pairDirty, so one body serves both outputs; update is the
// matching quick update.
template <typename Update>
bool ApplyOverrides(GiGatherInputState* state, const GiGatherObject* object, GiIwOutputRecord* output,
                    uint32_t GiGatherInputState::*dirty, const char* name, Update update) {
  if (!GiRequireArgument(state, "state", name) || !ValidateGatherObject(object, name, false) ||
      !GiRequireArgument(output, "output", name)) {
    return false;
  }
  // Tested before the other bit, because a quick update only exchanges one override colour for
  // another in entries that are already valid. A dirty word of 3, with both bits set, is therefore
  // refused as well.
  if ((state->*dirty & kNeedsFullGather) != 0) {
    GiReport(kGiSeverityWarning, "%s: the output needs a full gather first", name);
    return false;
  }
  // Only the override bit can lead to work here; with neither bit set the output is current and
  // the call succeeds without touching it.
  if ((state->*dirty & kNeedsOverrideUpdate) != 0) return update(state, object, output);
  return true;
}

}  // namespace

// Word entries take 4 bytes, so the record needs 32 + 4 * count bytes behind it.
GiIwOutputRecord* InitWordOutputRecord(GiHashKey key, int32_t count, GiIwOutputRecord* record) {
  return InitRecord(key, count, record, FillWordOutputDefault);
}

// Pair entries take 8 bytes, so the record needs 32 + 8 * count bytes behind it.
GiIwOutputRecord* InitPairOutputRecord(GiHashKey key, int32_t count, GiIwOutputRecord* record) {
  return InitRecord(key, count, record, FillPairOutputDefault);
}

GiIwOutputRecord* GiIwInitWordOutput(const GiIwObject* iwObject, GiIwOutputRecord* record) {
  return InitFromSystem(iwObject, record, "GiIwInitWordOutput", InitWordOutputRecord);
}

GiIwOutputRecord* GiIwInitPairOutput(const GiIwObject* iwObject, GiIwOutputRecord* record) {
  return InitFromSystem(iwObject, record, "GiIwInitPairOutput", InitPairOutputRecord);
}

bool EnableOverridesForKeys(const uint8_t* gatherTable, const uint8_t* keyTables, const GiHashKey* key1,
                            const GiHashKey* key2, const GiHashKey* key3, GiKeyMatch* workspace,
                            GiGatherInputState* state) {
  // Each output kind has its own records; only the pair side changes here, and the word records
  // and wordDirty stay as they are.
  GiGatherInputRecord* records = state->PairRecords();
  return ForSelectedInputs(gatherTable, keyTables, key1, key2, key3, workspace, [&](int32_t i) {
    // An override that is already on raises no bit. Switching one on needs a full gather, because
    // the input's image samples are still part of the output and a quick update cannot take them
    // out.
    if (records[i].overrideOn == 0) {
      records[i].overrideOn = 1;
      state->pairDirty |= kNeedsFullGather;
    }
  });
}

bool SetOverrideColourForKeys(const uint8_t* gatherTable, const uint8_t* keyTables, const GiHashKey* key1,
                              const GiHashKey* key2, const GiHashKey* key3, GiKeyMatch* workspace,
                              const float colour[4], GiGatherInputState* state) {
  float limited[4];
  for (int lane = 0; lane < 4; ++lane) {
    const float v = colour[lane] < kGatherHalfUpper ? colour[lane] : kGatherHalfUpper;  // NaN: the bound
    // The upper limit was applied first, so v is no longer NaN here and only negative lanes are
    // left to raise to 0.
    limited[lane] = v > 0.0f ? v : 0.0f;
  }
  GiGatherInputRecord* records = state->PairRecords();
  return ForSelectedInputs(gatherTable, keyTables, key1, key2, key3, workspace, [&](int32_t i) {
    GiGatherInputRecord& r = records[i];
    bool changed = false;
    // Written as a negated less-than so that a NaN difference counts as a change; the lanes are
    // joined, so one changed lane is enough.
    for (int lane = 0; lane < 4; ++lane) changed |= !(std::fabs(r.colour[lane] - limited[lane]) < kColourChangeEpsilon);
    std::memcpy(r.colour, limited, sizeof limited);
    // A quick update exchanges colours only for inputs whose override is on, so the lighter bit is
    // used just for those; for the others the full-gather bit is raised.
    if (changed) state->pairDirty |= r.overrideOn != 0 ? kNeedsOverrideUpdate : kNeedsFullGather;
  });
}

bool GiGatherEnableOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject, const GiHashKey* key1,
                             const GiHashKey* key2, const GiHashKey* key3, GiKeyMatch* workspace) {
  if (!CheckOverrideArguments(gatherObject, workspace, state, "GiGatherEnableOverrides")) return false;
  EnableOverridesForKeys(GatherTable(gatherObject), KeyTables(gatherObject), key1, key2, key3, workspace, state);
  return true;
}

bool GiGatherSetOverrideColour(GiGatherInputState* state, const GiGatherObject* gatherObject, const GiHashKey* key1,
                               const GiHashKey* key2, const GiHashKey* key3, const float colour[4],
                               GiKeyMatch* workspace) {
  // The colour is tested last, after the object has been validated, and a null colour returns
  // false before any record is touched.
  if (!CheckOverrideArguments(gatherObject, workspace, state, "GiGatherSetOverrideColour") || colour == nullptr) {
    return false;
  }
  SetOverrideColourForKeys(GatherTable(gatherObject), KeyTables(gatherObject), key1, key2, key3, workspace, colour,
                           state);
  return true;
}

bool GiGatherUpdateWordOutput(GiGatherInputState* state, const GiGatherObject* gatherObject,
                              const GiGatherImage* image, int32_t shift, GiIwOutputRecord* wordOutput) {
  bool done = false;
  if (!CheckFullUpdate(state, gatherObject, image, wordOutput, "wordOutput", "GiGatherUpdateWordOutput", &done)) {
    return false;
  }
  // Returning here leaves the dirty word unchanged, so a later quick update still sees whatever
  // bits were set.
  if (done) return true;
  return GatherWordOutputFromImage(state, GatherTable(gatherObject), Describe(*image, 0.0f), shift, wordOutput);
}

bool GiGatherUpdatePairOutput(GiGatherInputState* state, const GiGatherObject* gatherObject,
                              const GiGatherImage* image, float scale, int32_t shift, GiIwOutputRecord* pairOutput) {
  bool done = false;
  if (!CheckFullUpdate(state, gatherObject, image, pairOutput, "pairOutput", "GiGatherUpdatePairOutput", &done)) {
    return false;
  }
  if (done) return true;
  // This comes after the sample count test, so a table without samples returns true whatever the
  // scale.
  if (scale <= 0.0f) {
    GiReport(kGiSeverityError, "GiGatherUpdatePairOutput: the scale is not above 0");
    return false;
  }
  // The image's scale is stored as the reciprocal of the reciprocal, in single precision.
  const float reciprocal = 1.0f / scale;
  // Dividing twice rounds twice, so the result can differ from scale in its last bit; passing
  // scale directly could change the gathered values.
  return GatherPairOutputFromImage(state, GatherTable(gatherObject), Describe(*image, 1.0f / reciprocal), shift,
                                   pairOutput);
}

bool GiGatherApplyWordOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject,
                                GiIwOutputRecord* wordOutput) {
  return ApplyOverrides(state, gatherObject, wordOutput, &GiGatherInputState::wordDirty, "GiGatherApplyWordOverrides",
                        UpdateWordOutputOverrides);
}

bool GiGatherApplyPairOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject,
                                GiIwOutputRecord* pairOutput) {
  return ApplyOverrides(state, gatherObject, pairOutput, &GiGatherInputState::pairDirty, "GiGatherApplyPairOverrides",
                        UpdatePairOutputOverrides);
}
