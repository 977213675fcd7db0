#include "gi/integration/gi_engine_builders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gi/data/gi_data_objects.h"
#include "gi/data/gi_data_validation.h"
#include "gi/runtime/manager/gi_runtime_objects.h"

namespace {

constexpr int32_t kRecordBlocks = 3;
// The QXIW blob's word giving its sample point count.
constexpr int32_t kIwPointCountOffset = 36;

const GiDataSlot* RecordSlot(const void* data, int32_t index) {
  if (data == nullptr || index < 0 || index >= kRecordBlocks) return nullptr;
  const GiDataSlot& slot = static_cast<const GiIwObject*>(data)->slots[index];
  return GiSlotFilled(slot) ? &slot : nullptr;
}

const void* RecordBlock(const void* data, int32_t index) {
  const GiDataSlot* slot = RecordSlot(data, index);
  return slot != nullptr ? slot->blob : nullptr;
}

uint32_t RecordBlockBytes(const void* data, int32_t index) {
  const GiDataSlot* slot = RecordSlot(data, index);
  return slot != nullptr ? static_cast<uint32_t>(slot->byteSize) : 0;
}

// A system step lights every sample point of the system's QXIW data and then solves its current
// input over that input's samples: the estimate is the two counts together. A record that is not a
// QXIW object is reported and counts no points.
uint32_t EstimateSystemWork(const void* data, const void* input, const float*) {
  uint64_t work = 0;
  const auto* object = static_cast<const GiIwObject*>(data);
  if (object != nullptr && ValidateBlobKindIW(object, "EstimateSystemWork", false) &&
      object->slots[kGiIwBlobSlot].byteSize >= kIwPointCountOffset + 4) {
    uint32_t points = 0;
    std::memcpy(&points, static_cast<const uint8_t*>(object->slots[kGiIwBlobSlot].blob) + kIwPointCountOffset, 4);
    work += points;
  }
  if (input != nullptr) work += static_cast<uint64_t>(std::max(static_cast<const GiInputDescriptor*>(input)->sampleCount, 0));
  return static_cast<uint32_t>(std::min<uint64_t>(work, UINT32_MAX));
}

}  // namespace

void GiAddEngineBuilders(GiEngineServices* services) {
  services->recordDataBlock = &RecordBlock;
  services->recordDataBlockBytes = &RecordBlockBytes;
  services->estimateSystemWork = &EstimateSystemWork;
}
