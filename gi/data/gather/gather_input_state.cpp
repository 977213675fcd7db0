/*
 * Sizes, lays out and clears the caller-owned block that holds the override state of a gather's
 * inputs. A caller asks for the size, allocates that many bytes and then initialises them, both
 * steps reading the input count from the same gather table. All three dirty words start at
 * kNeedsFullGather, and the quick updates refuse to run while that bit stands.
 */
#include "gi/data/gather/gather_input_state.h"

#include <cstring>

#include "gi/data/gi_data_validation.h"
#include "gi/runtime/platform/gi_report.h"

namespace {
int32_t InputCount(const uint8_t* gatherTable) {
  int32_t m;
  std::memcpy(&m, gatherTable + 4, 4);
  return m;
}
}  // namespace

GiGatherInputState* GiGatherInputState::Initialize(const uint8_t* gatherTable, GiGatherInputState* state) {
  if (state == nullptr) return nullptr;
  const int32_t m = InputCount(gatherTable);
  // Each input takes 48 + 48 + 16 bytes: for m = 3 the arrays start at 32, 176 and 320 and the
  // block ends at 368. A negative count clears nothing.
  std::memset(static_cast<void*>(state + 1), 0, 112 * size_t(m > 0 ? m : 0));
  state->inputCount = m;
  state->pairRecordsOffset = 32 + 48 * m;
  state->thirdArrayOffset = 32 + 96 * m;
  state->wordDirty = state->pairDirty = state->byteDirty = kNeedsFullGather;
  return state;
}

void GiCommitOverrideColours(GiGatherInputRecord* records, int32_t m) {
  for (int32_t i = 0; i < m; ++i) {
    if (records[i].overrideOn != 0) std::memcpy(records[i].committedColour, records[i].colour, 16);
  }
}

int32_t GiGatherGetInputStateSize(const GiGatherObject* object) {
  const char* name = "GiGatherGetInputStateSize";
  if (!ValidateGatherObject(object, name, false) || !GiSlotFilled(object->slots[0])) return -1;
  // Computed in 64 bits so that a large count cannot wrap before the range test; a count of -1
  // gives -80 and is refused.
  const int64_t bytes = 112 * int64_t{InputCount(static_cast<const uint8_t*>(object->slots[0].blob))} + 32;
  if (bytes < 32 || bytes > INT32_MAX) {
    GiReport(kGiSeverityError, "%s: the size does not fit 32 bits", name);
    return -1;
  }
  return int32_t(bytes);
}

GiGatherInputState* GiGatherInitInputState(const GiGatherObject* object, GiGatherInputState* state) {
  if (!ValidateGatherObject(object, "GiGatherInitInputState", false) || !GiSlotFilled(object->slots[0])) {
    return nullptr;
  }
  return GiGatherInputState::Initialize(static_cast<const uint8_t*>(object->slots[0].blob), state);
}
