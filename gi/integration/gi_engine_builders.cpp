#include "gi/integration/gi_engine_builders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gi/data/gi_data_objects.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_texel_buffer_access.h"
#include "gi/data/points/gi_iw_output_records.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/data/points/gi_iw_points.h"
#include "gi/data/solve/gi_cube_texel_update.h"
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

// The point state of a system's QXIW object: no probe entries per element (its texels are always
// of four floats).
constexpr int32_t kPointStateDirections = 0;
constexpr int32_t kOutputFormat = 0;
// The cube-map kernels read a sample's transparency two bytes at a time.
constexpr uint32_t kTransparencyPadding = 1;

uint32_t Bytes(int32_t size) { return size > 0 ? static_cast<uint32_t>(size) : 0; }

// The second record is the system's blob: the point state needs only the QXIW object.
uint32_t PointStateSize(const void* data, const void* secondRecord) {
  if (secondRecord == nullptr) return 0;
  return Bytes(GiIwGetPointStateSize(static_cast<const GiIwObject*>(data), kPointStateDirections));
}

void* BuildPointState(void* block, const void* data, const void*) {
  return GiIwInitPointState(static_cast<GiIwPointState*>(block), static_cast<const GiIwObject*>(data),
                            kPointStateDirections) != nullptr
             ? block
             : nullptr;
}

uint32_t TransparencyBytesSize(const void* data, int32_t) {
  const int32_t samples = GiScGetSampleBufferSize(static_cast<const GiScObject*>(data), -1);
  return samples > 0 ? static_cast<uint32_t>(samples) + kTransparencyPadding : 0;
}

void* BuildTransparencyBytes(void* block, const void* data, int32_t) {
  auto* bytes = static_cast<uint8_t*>(block);
  if (GiScClearSampleBytes(bytes, static_cast<const GiScObject*>(data)) == nullptr) return nullptr;
  const int32_t samples = GiScGetSampleBufferSize(static_cast<const GiScObject*>(data), -1);
  std::memset(bytes + samples, 0, kTransparencyPadding);
  return block;
}

// A texel buffer says how many texels it stores through its byte size: the set-ups write it.
void* StoreByteSize(uint8_t* buffer, int32_t bytes) {
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer + kGiTexelBufferByteSize, &bytes, sizeof bytes);
  return buffer;
}

uint32_t ElementLightSize(const void* data, int32_t) {
  return Bytes(GiIwGetTexelOutputSize(static_cast<const GiIwObject*>(data), kOutputFormat));
}

void* BuildElementLight(void* block, const void* data, int32_t) {
  const auto* object = static_cast<const GiIwObject*>(data);
  return StoreByteSize(GiIwInitTexelOutput(static_cast<uint8_t*>(block), object, kOutputFormat),
                       GiIwGetTexelOutputSize(object, kOutputFormat));
}

uint32_t GroupLightSize(const void* data, int32_t) {
  return Bytes(GiIwGetGroupOutputSize(static_cast<const GiIwObject*>(data), kOutputFormat));
}

void* BuildGroupLight(void* block, const void* data, int32_t) {
  const auto* object = static_cast<const GiIwObject*>(data);
  return StoreByteSize(InitializeIwOutputBuffer(static_cast<uint8_t*>(block), object, kOutputFormat),
                       GiIwGetGroupOutputSize(object, kOutputFormat));
}

uint32_t OutputEntryCount(const void* buffer) {
  return buffer != nullptr ? GiTexelBuffer::StoredTexelCount(static_cast<const uint8_t*>(buffer)) : 0;
}

void FillOutputEntry(void* buffer, uint32_t index, const float value[4]) {
  if (buffer != nullptr) GiStoreBufferTexel(static_cast<uint8_t*>(buffer), index, value);
}

}  // namespace

void GiAddEngineBuilders(GiEngineServices* services) {
  services->recordDataBlock = &RecordBlock;
  services->recordDataBlockBytes = &RecordBlockBytes;
  services->estimateSystemWork = &EstimateSystemWork;
  services->systemCompiledDataSize = &PointStateSize;
  services->buildSystemCompiledData = &BuildPointState;
  services->table3CompiledData = {&TransparencyBytesSize, &BuildTransparencyBytes};
  services->outputBuffers[kGiOutputSetElementLight] = {&ElementLightSize, &BuildElementLight};
  services->outputBuffers[kGiOutputSetGroupLight] = {&GroupLightSize, &BuildGroupLight};
  services->outputEntryCount = &OutputEntryCount;
  services->fillOutputEntry = &FillOutputEntry;
}
