/*
 * Checks the arguments of a direction query, reads the item count from the matching blob and
 * passes it with the cell set to the blend. The two entries differ in where the count comes from
 * and in which blend they call.
 */
#include "gi/data/direction_cell_queries.h"

#include <cstring>

#include "gi/data/gi_data_validation.h"
#include "gi/runtime/kernels/direction_cell_blend.h"

namespace {

// Copies the bytes, so the offset need not be aligned for a 32-bit read.
uint32_t WordAt(const void* blob, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(blob) + offset, sizeof value);
  return value;
}

bool CheckCommon(const void* cellSet, const DirectionBlockCache* cache, const uint8_t* output, const char* name) {
  // The chain stops at the first failure, so later checks add no second report.
  return ValidateBlobKindVS(cellSet, name, false) && GiRequireArgument(cache, "cache", name) &&
         GiRequireArgument(output, "output", name);
}

}  // namespace

bool QueryDirectionCellValues(const GiIwObject* entries, const void* cellSet, DirectionBlockCache* cache,
                              uint8_t* output, const float direction[4]) {
  const char* name = "QueryDirectionCellValues";
  // The entries must pass before their blob is read for the count.
  if (!ValidateBlobKindIW(entries, name, false) || !CheckCommon(cellSet, cache, output, name)) return false;
  const uint32_t count = WordAt(entries->slots[kGiIwBlobSlot].blob, kQxiwElementCountOffset);
  BlendDirectionCellValues(cellSet, count, cache, output, direction);
  return true;
}

bool QueryDirectionCellBits(const GiScObject* system, const void* cellSet, DirectionBlockCache* cache, uint8_t* output,
                            const float direction[4]) {
  const char* name = "QueryDirectionCellBits";
  // The item count comes from the QXSI companion, which must be there.
  if (!ValidateBlobKindSC(system, name, false) || !GiRequireArgument(system->slots[1].blob, "QXSI blob", name) ||
      !CheckCommon(cellSet, cache, output, name)) {
    return false;
  }
  const uint32_t count = WordAt(system->slots[1].blob, kQxsiItemCountOffset);
  BlendDirectionCellBits(cellSet, count, cache, output, direction);
  return true;
}
