// The scheduler-side bodies of the object queries and the setters by key. Each looks its object up
// by key in one of the keyed tables, then either copies data out into a new block of the runtime's
// allocator (alignment 16), which the asker owns and frees with GiFree, or changes one setting and
// marks the object for the next update. Every output a request names is cleared (null, 0) first and
// stays so when the object or its data is absent: nothing is allocated then. The manager posts
// these as tasks and, for the queries, waits for them with Sync. Runs on the scheduler's thread.
#pragma once
#include <cstdint>

#include "gi/runtime/manager/gi_runtime_objects.h"
#include "gi/runtime/manager/gi_value_types.h"

class GiUpdateScheduler;

// Scheduler operation slots of the queries and setters (the task records carry them).
enum GiObjectOperationSlot : uint32_t {
  kGiSlotCopySystemData = 24,
  kGiSlotGetSystemDataCopy = 25,
  kGiSlotGetSystemBlock = 26,
  kGiSlotGetSystemInputData = 27,
  kGiSlotGetSystemCacheCopy = 28,
  kGiSlotGetSystemLightBuffer = 29,
  kGiSlotGetLightBuffer = 30,
  kGiSlotGetAuxiliaryData = 31,
  kGiSlotGetVolumeCoefficients = 32,
  kGiSlotSetSystemInputsByKey = 33,
  kGiSlotClearSystemByKey = 34,
  kGiSlotResetSystemCache = 35,
  kGiSlotResetTable3Cache = 36,
  kGiSlotSetSystemCacheValue = 37,
  kGiSlotMarkSystemCacheDirty = 38,
  kGiSlotApplyToAllCaches = 39,
  kGiSlotApplyToAllCaches2 = 40,
  kGiSlotSetShape = 41,
  kGiSlotRemoveShape = 42,
};
constexpr uint32_t kGiFirstObjectOperationSlot = kGiSlotCopySystemData;
constexpr uint32_t kGiLastObjectOperationSlot = kGiSlotRemoveShape;

// The allocation sites of the copies (the memory label's source lines).
constexpr int32_t kGiQueryLineSystemData = 443;
constexpr int32_t kGiQueryLineSystemBlocks[4] = {465, 487, 509, 530};
constexpr int32_t kGiQueryLineInputData = 587;
constexpr int32_t kGiQueryLineCache = 1564;
constexpr int32_t kGiQueryLineSystemLightBuffer[2] = {552, 561};  // table 5, table 6
constexpr int32_t kGiQueryLineLightBuffer[2] = {1532, 1541};
constexpr int32_t kGiQueryLineAuxiliary = 1058;
constexpr int32_t kGiQueryLineCoefficients[3] = {935, 936, 937};

// The byte form of volume coefficients: coefficient 0 = (byte0 k)^2 x scale, coefficient i =
// (byte_i - m) x coefficient 0 x f. The float form of the first section is copied with a fixed scale.
constexpr float kGiCoefficientByteScale = 1.0f / 255.0f;     // k
constexpr float kGiCoefficientByteMidpoint = 127.5f;         // m
constexpr float kGiCoefficientByteRatio = 2.0f / 255.0f;     // f
constexpr float kGiCoefficientFloatScale = 1.0f;
constexpr int32_t kGiMaxVolumeCoefficients = 9;

// The request records: the object's key first, then the inputs, then where the answers go.
// A copy of the system's data record (its data size) into the caller's buffer of capacity bytes;
// *bytes gets the size copied (0 when the buffer is too small: nothing is written).
struct GiCopyIntoRequest {
  GiHashKey key;
  void* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t* bytes = nullptr;
};
// A copy into a new block: the system's data, its block index (0 to 2 the data record's blocks, 3
// the extra block) or its cache. *result gets the block (null when absent), *bytes its size.
struct GiCopyOutRequest {
  GiHashKey key;
  int32_t index = 0;
  void** result = nullptr;
  uint32_t* bytes = nullptr;
};
// The current input's output index: *count gets its element count, *result a copy of count x the
// descriptor's element size bytes.
struct GiInputDataRequest {
  GiHashKey key;
  int32_t index = 0;
  void** result = nullptr;
  int32_t* count = nullptr;
};
// The object's buffer of the light under lightKey (a table-5 or table-6 light).
struct GiLightBufferRequest {
  GiHashKey key;
  GiHashKey lightKey;
  void** result = nullptr;
  uint32_t* bytes = nullptr;
};
// A table-1 object's count word and, with wantBlob, a copy of its blob.
struct GiAuxiliaryDataRequest {
  GiHashKey key;
  uint8_t wantBlob = 0;
  int32_t* count = nullptr;
  void** blob = nullptr;
  uint32_t* bytes = nullptr;
};
// Three arrays (red, green, blue) of one record per sample of the volume; *count gets the number of
// coefficients decoded (left as it was when the volume has no data records), *samples the records.
struct GiVolumeCoefficientsRequest {
  GiHashKey key;
  GiCoefficients9** channels[3] = {nullptr, nullptr, nullptr};
  int32_t* count = nullptr;
  int32_t* samples = nullptr;
};
// The inputs travel by value (at most kGiMaxSystemInputs are kept; a larger count is refused by
// SetInputs). index names the current input.
struct GiSystemInputsRequest {
  GiSystemInput* inputs[kGiMaxSystemInputs] = {};
  int32_t count = 0;
  int32_t index = 0;
};
struct GiKeyValueRequest {
  GiHashKey key;
  float value = 0.0f;
};
struct GiFloatRecord {
  float value = 0.0f;
};

// The shapes stamped onto every cube map and point state: a GiRuntimeShape set (added or replaced
// by key), a GiKeyRecord removed.
// Runs the operation of the slot (kGiFirstObjectOperationSlot to kGiLastObjectOperationSlot) with
// its record.
void RunGiObjectOperation(GiUpdateScheduler& scheduler, uint32_t slot, void* record);

void CopySystemData(GiUpdateScheduler& scheduler, const GiCopyIntoRequest& request);
void GetSystemDataCopy(GiUpdateScheduler& scheduler, const GiCopyOutRequest& request);
// Index 0 to 2: the data record's blocks (a system with a data record); 3: the extra block.
void GetSystemBlock(GiUpdateScheduler& scheduler, const GiCopyOutRequest& request);
void GetSystemInputData(GiUpdateScheduler& scheduler, const GiInputDataRequest& request);
void GetSystemCacheCopy(GiUpdateScheduler& scheduler, const GiCopyOutRequest& request);
// The system's (or, for GetLightBuffer, the table-3 object's with a valid record) buffer at
// position p of a table-5 light, or at table-5 count + q of a table-6 light.
void GetSystemLightBuffer(GiUpdateScheduler& scheduler, const GiLightBufferRequest& request);
void GetLightBuffer(GiUpdateScheduler& scheduler, const GiLightBufferRequest& request);
void GetAuxiliaryData(GiUpdateScheduler& scheduler, const GiAuxiliaryDataRequest& request);
void GetVolumeCoefficients(GiUpdateScheduler& scheduler, const GiVolumeCoefficientsRequest& request);

// Severity-8 warnings: no inputs, inputs of different keys, no system under the key (with the key
// in hexadecimal); nothing changes then.
void SetSystemInputsByKey(GiUpdateScheduler& scheduler, const GiSystemInputsRequest& request);
void ClearSystemByKey(GiUpdateScheduler& scheduler, const GiHashKey& key);
void ResetSystemCache(GiUpdateScheduler& scheduler, const GiHashKey& key);
void ResetTable3Cache(GiUpdateScheduler& scheduler, const GiHashKey& key);
// Nothing when the cache already holds the value.
void SetSystemCacheValue(GiUpdateScheduler& scheduler, const GiKeyValueRequest& request);
void MarkSystemCacheDirty(GiUpdateScheduler& scheduler, const GiHashKey& key);
// The light application pass of the form over every system cache (from its data record) and every
// table-3 cache, with the value as the light context; the systems it updated are marked.
void ApplyToAllCaches(GiUpdateScheduler& scheduler, int form, float value);
