#include "gi/data/gi_data_validation.h"

#include <cstring>

#include "gi/runtime/platform/gi_report.h"

namespace {

uint32_t BlobWord(const GiDataSlot& slot, int offset) {
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(slot.blob) + offset, sizeof word);
  return word;
}

// A test answers true when the data fail it. Tests of a slot run only after its emptiness test,
// which comes first in its group.
struct ShCheck {
  uint32_t maskBit;  // 0: always
  bool (*fails)(const GiShObject& object);
  const char* message;
};

constexpr ShCheck kShChecks[] = {
    {kGiShFirstSlot, [](const GiShObject& o) { return o.slots[0].blob == nullptr; }, "the probe blob is missing"},
    {kGiShFirstSlot, [](const GiShObject& o) { return o.slots[0].kind != kGiDataKindSh; },
     "the probe blob is not of kind 5"},
    {kGiShFirstSlot, [](const GiShObject& o) { return BlobWord(o.slots[0], 0) != kGiTagQxsh; },
     "the probe blob does not carry the QXSH tag"},
    {kGiShFirstSlot, [](const GiShObject& o) { return BlobWord(o.slots[0], 4) != kGiDataVersionSh; },
     "the probe blob is not of version 30"},
    {kGiShSecondSlot, [](const GiShObject& o) { return o.slots[1].blob == nullptr; },
     "the second probe blob is missing"},
    {kGiShSecondSlot, [](const GiShObject& o) { return o.slots[1].kind != kGiDataKindShSecond; },
     "the second probe blob is not of kind 24"},
    {kGiShSecondSlot, [](const GiShObject& o) { return BlobWord(o.slots[1], 0) != kGiTagQxsh; },
     "the second probe blob does not carry the QXSH tag"},
    {kGiShSecondSlot, [](const GiShObject& o) { return BlobWord(o.slots[1], 4) != kGiDataVersionSh; },
     "the second probe blob is not of version 30"},
    {kGiShThirdSlot, [](const GiShObject& o) { return o.slots[2].blob == nullptr; },
     "the probe placement data are missing"},
    {kGiShThirdSlot,
     [](const GiShObject& o) {
       const uint32_t kind = o.slots[2].kind;
       if (kind == kGiDataKindProbeGrid) return BlobWord(o.slots[2], 4) != kGiDataVersionSh;
       return kind != kGiDataKindProbeMatrix;
     },
     "the probe placement data are of a wrong kind or version"},
    {kGiShFifthSlot, [](const GiShObject& o) { return o.slots[4].blob == nullptr; },
     "the probe record's fifth block is missing"},
};

}  // namespace

bool ValidateBlobKindSH(const GiShObject* object, uint32_t mask, const char* operationName) {
  const char* name = operationName != nullptr ? operationName : kGiDefaultOperationName;
  if (object == nullptr) {
    GiReport(kGiSeverityError, "%s: the probe data object is null", name);
    return false;
  }
  // Groups in the order first, second, third, fifth slot (the table's order).
  for (const ShCheck& check : kShChecks) {
    if ((mask & check.maskBit) == 0) continue;
    if (check.fails(*object)) {
      GiReport(kGiSeverityError, "%s: %s", name, check.message);
      return false;
    }
  }
  return true;
}
