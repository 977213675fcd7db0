#include "gi/data/gi_data_queries.h"

#include <cstdint>
#include <cstring>

#include "gi/data/gi_data_validation.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

uint32_t BlobWord(const GiDataSlot& slot, int offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(slot.blob) + offset, sizeof word);
  return word;
}

// Sizes from stored counts are computed wide; one that does not fit the answer is refused.
int32_t Fit(int64_t bytes, const char* operation) {
  if (bytes >= 0 && bytes <= INT32_MAX) return static_cast<int32_t>(bytes);
  GiReport(kGiSeverityError, "%s: the size does not fit 32 bits", operation);
  return -1;
}

}  // namespace

int32_t GiSgGetClusterTableSize(const GiSgObject* object) {
  if (!ValidateBlobKindSG(object, "GiSgGetClusterTableSize")) return -1;
  return Fit(16 * int64_t{BlobWord(object->slots[0], 8)} + 4, "GiSgGetClusterTableSize");
}

int32_t GiScGetCubeWorkSize(const GiScObject* object) {
  if (!ValidateBlobKindSC(object, "GiScGetCubeWorkSize", false)) return -1;
  int64_t texels = int64_t{object->a} * object->a / 4;
  if (texels < 1) texels = 1;
  if (texels > INT32_MAX) return Fit(-1, "GiScGetCubeWorkSize");
  int64_t bytes = texels * 96;
  if (GiSlotFilled(object->slots[0])) {
    const int64_t keys = BlobWord(object->slots[0], 12);
    bytes += (8 * keys + 15) / 16 * 16 + 16 * int64_t{object->b};
  }
  return Fit(bytes, "GiScGetCubeWorkSize");
}

bool GiSetUpdateFlag(uint32_t* updateFlag) {
  if (updateFlag == nullptr) {
    GiReport(kGiSeverityError, "GiSetUpdateFlag: the record is null");
    return false;
  }
  *updateFlag = 1;
  return true;
}
