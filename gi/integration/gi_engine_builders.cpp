#include "gi/integration/gi_engine_builders.h"

#include "gi/data/gi_data_objects.h"

namespace {

constexpr int32_t kRecordBlocks = 3;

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

}  // namespace

void GiAddEngineBuilders(GiEngineServices* services) {
  services->recordDataBlock = &RecordBlock;
  services->recordDataBlockBytes = &RecordBlockBytes;
}
