/*
 * Checks arguments and blobs, then hands the work to a function from the engine service table. The
 * set-up calls share one helper, which supplies the system's key and element count and returns the
 * service's own result. The update calls unpack the input set's first two slots and pass the
 * target inside a small record on the stack.
 */
#include "gi/runtime/entries/gi_input_entries.h"

#include <cstring>

#include "gi/data/gi_data_validation.h"
#include "gi/integration/gi_engine_services.h"

namespace {

// The count word of a QXIW blob's header: the system's elements.
constexpr int kGiIwOutputCountOffset = 40;

using InitRecord = void* (*)(const GiHashKey&, int32_t, void*);

// The blob check has to precede the count, because that read follows the slot's blob pointer with
// no test of its own.
void* InitSystemInput(const GiIwObject* system, void* buffer, InitRecord init, const char* name) {
  if (system == nullptr || buffer == nullptr) return nullptr;
  if (!ValidateBlobKindIW(system, name, false)) return nullptr;
  int32_t count;
  // Copied bytewise, so the blob needs no particular alignment.
  std::memcpy(&count, static_cast<const uint8_t*>(system->slots[kGiIwBlobSlot].blob) + kGiIwOutputCountOffset, 4);
  return init(system->key, count, buffer);
}

}  // namespace

void* InitSystemColourInput(const GiIwObject* system, void* buffer) {
  return InitSystemInput(system, buffer, GiGetEngineServices().initWordOutputRecord, "InitSystemColourInput");
}

void* InitSystemByteInput(const GiIwObject* system, void* buffer) {
  return InitSystemInput(system, buffer, GiGetEngineServices().initByteOutputRecord, "InitSystemByteInput");
}

bool MarkMatchingEntries(void* updateTarget, const GiGatherObject* inputSet, const void* objectList,
                         const void* filterA, const void* filterB, void* objectArray) {
  if (!ValidateGatherObject(inputSet, "MarkMatchingEntries", true)) return false;
  if (objectArray == nullptr || updateTarget == nullptr || inputSet == nullptr) return false;
  // The service receives the address of this local, so it must be done with it by the time the
  // call returns.
  void* const target = updateTarget;
  GiGetEngineServices().enableOverridesForKeys(inputSet->slots[0].blob, inputSet->slots[1].blob, objectList, filterA,
                                               filterB, objectArray, &target);
  return true;
}

bool SetMatchingEntriesColour(void* updateTarget, const GiGatherObject* inputSet, const void* objectList,
                              const void* filterA, const void* filterB, const float colour[4], void* objectArray) {
  if (!ValidateGatherObject(inputSet, "SetMatchingEntriesColour", true)) return false;
  if (objectArray == nullptr || updateTarget == nullptr || inputSet == nullptr || colour == nullptr) return false;
  // Takes the place of the bare target pointer in MarkMatchingEntries, and is likewise valid only
  // during the call.
  GiEntryColourUpdate update;
  std::memcpy(update.colour, colour, sizeof update.colour);
  update.target = updateTarget;
  GiGetEngineServices().setOverrideColourForKeys(inputSet->slots[0].blob, inputSet->slots[1].blob, objectList, filterA,
                                                 filterB, objectArray, &update);
  return true;
}
