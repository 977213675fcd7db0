/*
 * Builds the working buffers that a system derives from its loaded data, and frees both the
 * buffers and the data. The five buffers are made together, when a getter finds its own one
 * missing, and need the scene geometry, gather data and point weights to be loaded first. A cube
 * map object is also made and freed here, along with the two blobs it owns.
 */
#include "gi/integration/store/gi_system_data.h"

#include <cstring>

#include "gi/data/gather/gather_outputs.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/runtime/entries/gi_input_entries.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/streams/rtex_texture.h"

namespace {

constexpr uint32_t kBufferAlignment = 16;

// The size comes in as 64 bits so that it can be tested before it is narrowed to uint32_t. Zero, a
// negative size and one above kGiMaxBlockBytes all give null.
void* AllocateBuffer(int64_t size) {
  if (size <= 0 || static_cast<uint64_t>(size) > kGiMaxBlockBytes) return nullptr;
  return GiAllocate(static_cast<uint32_t>(size), kBufferAlignment, __FILE__, __LINE__, "GiSystemData");
}

// A buffer of the queried size put through its set-up; the block goes back when the set-up refuses.
template <typename Buffer, typename Object>
Buffer* BuildBuffer(const Object* object, int32_t size, Buffer* (*setUp)(const Object*, Buffer*)) {
  void* block = AllocateBuffer(size);
  if (block == nullptr) return nullptr;
  Buffer* buffer = setUp(object, static_cast<Buffer*>(block));
  if (buffer == nullptr) GiFree(block, __FILE__, __LINE__, "GiSystemData");
  return buffer;
}

// Four bytes a texel: 64 x 32 takes 8192 bytes. Starting the product with int64_t{4} keeps it in
// 64 bits, so large sides do not overflow an int before AllocateBuffer tests the size.
uint8_t* ZeroedImage(int32_t width, int32_t height) {
  const int64_t bytes = int64_t{4} * width * height;
  void* block = AllocateBuffer(bytes);
  if (block != nullptr) std::memset(block, 0, static_cast<size_t>(bytes));
  return static_cast<uint8_t*>(block);
}

// The gather never writes the words past an output record's count, which the solve reads as a texel
// buffer's byte size, no-change flag and element format: they describe the record's entries.
GiIwOutputRecord* DescribeEntries(GiIwOutputRecord* record, int32_t entryBytes, int32_t format) {
  if (record == nullptr) return nullptr;
  auto* head = reinterpret_cast<uint8_t*>(record);
  // The three words lie side by side from kGiTexelBufferByteSize on. With 100 entries of 4 bytes,
  // the first is the header size plus 400. The record's count must already be set, so this runs
  // after the set-up.
  const int32_t words[3] = {static_cast<int32_t>(kGiTexelBufferHeaderBytes) + entryBytes * record->count, 0, format};
  std::memcpy(head + kGiTexelBufferByteSize, words, sizeof words);
  return record;
}

// The word output is a system's colour input: set up through the checked entry, which takes the
// element count from the system's QXIW blob.
GiIwOutputRecord* InitColourEntries(const GiIwObject* iwObject, GiIwOutputRecord* record) {
  return static_cast<GiIwOutputRecord*>(InitSystemColourInput(iwObject, record));
}

// Takes the pointer by reference so that the field itself becomes null; a later release then
// cannot free the same block again.
template <typename T>
void FreeField(T*& field) {
  GiFree(field, __FILE__, __LINE__, "GiSystemData");
  field = nullptr;
}

}  // namespace

bool GiSystemData::GetInputSize(int32_t* width, int32_t* height) const {
  if (sgObject == nullptr) return false;
  // BuildRuntimeBuffers sizes the albedo and emission images by this same level 1, so the size
  // given here matches them.
  return GiSgGetLevelSize(sgObject, 1, width, height);
}

// The loaded objects are tested before anything is released, so when one is missing the present
// buffers stay. After that all five are rebuilt, and a false answer can leave some of them in
// place.
bool GiSystemData::BuildRuntimeBuffers() {
  if (sgObject == nullptr || gatherObject == nullptr || iwObject == nullptr) return false;
  ReleaseRuntimeBuffers();
  gatherState = BuildBuffer(gatherObject, GiGatherGetInputStateSize(gatherObject), &GiGatherInitInputState);
  wordOutput = DescribeEntries(BuildBuffer(iwObject, GiIwGetWordOutputSize(iwObject), &InitColourEntries), 4,
                               kGiWordOutputElementFormat);
  pairOutput = DescribeEntries(BuildBuffer(iwObject, GiIwGetPairOutputSize(iwObject), &GiIwInitPairOutput), 8,
                               kGiPairOutputElementFormat);
  // If the level has no size to give, both images stay null from the release above and the final
  // test answers false.
  int32_t width = 0, height = 0;
  if (GiSgGetLevelSize(sgObject, 1, &width, &height)) {
    albedoImage = ZeroedImage(width, height);
    emissionImage = ZeroedImage(width, height);
  }
  return gatherState != nullptr && wordOutput != nullptr && pairOutput != nullptr && albedoImage != nullptr &&
         emissionImage != nullptr;
}

// Like the other getters, this builds all five buffers when its own is missing, even if some of
// the rest exist. The rebuild frees those first, so pointers taken earlier from other getters must
// be fetched again. The result is null when the buffer cannot be built.
uint8_t* GiSystemData::GetAlbedoImage() {
  if (albedoImage == nullptr) BuildRuntimeBuffers();
  return albedoImage;
}
uint8_t* GiSystemData::GetEmissionImage() {
  if (emissionImage == nullptr) BuildRuntimeBuffers();
  return emissionImage;
}
GiGatherInputState* GiSystemData::GetGatherState() {
  if (gatherState == nullptr) BuildRuntimeBuffers();
  return gatherState;
}
GiIwOutputRecord* GiSystemData::GetWordOutput() {
  if (wordOutput == nullptr) BuildRuntimeBuffers();
  return wordOutput;
}
GiIwOutputRecord* GiSystemData::GetPairOutput() {
  if (pairOutput == nullptr) BuildRuntimeBuffers();
  return pairOutput;
}

void GiSystemData::ReleaseRuntimeBuffers() {
  FreeField(gatherState);
  FreeField(wordOutput);
  FreeField(pairOutput);
  FreeField(albedoImage);
  FreeField(emissionImage);
}

void GiSystemData::Release() {
  FreeGiIwObject(iwObject);
  iwObject = nullptr;
  FreeField(blob);
  blobByteSize = 0;
  FreeGiSgObject(sgObject);
  sgObject = nullptr;
  FreeGiGatherObject(gatherObject);
  gatherObject = nullptr;
  // Destroy is a member call, so null has to be tested here; an entry filled only in part may have
  // no image.
  if (rtexImage != nullptr) rtexImage->Destroy(true);
  rtexImage = nullptr;
  GiFloatTable::Destroy(floatTable);
  floatTable = nullptr;
  FreeGiScObject(cubeMap);
  cubeMap = nullptr;
  ReleaseRuntimeBuffers();
}

// Takes the two blobs over only on success; on null they still belong to the caller. The payload
// goes to slot 0 and the sample data to slot 1, the order in which LoadSystemCubeMap checks them.
GiScObject* NewGiCubeMapObject(const GiHashKey& key, void* payload, int32_t payloadBytes, void* sampleData,
                               int32_t sampleBytes) {
  auto* object = static_cast<GiScObject*>(GiAllocate(sizeof(GiScObject), 16, __FILE__, __LINE__, "NewGiCubeMapObject"));
  if (object == nullptr) return nullptr;
  *object = GiScObject{};
  object->key = key;
  object->slots[0].blob = payload;
  object->slots[0].byteSize = payloadBytes;
  object->slots[0].kind = kGiDataKindSc;
  object->slots[1].blob = sampleData;
  object->slots[1].byteSize = sampleBytes;
  object->slots[1].kind = kGiDataKindSi;
  return object;
}

void FreeGiScObject(GiScObject* object) {
  if (object == nullptr) return;
  // The slots lie inside the object, so their blobs have to be freed before the object's own
  // block.
  for (GiDataSlot& slot : object->slots) GiFree(slot.blob, __FILE__, __LINE__, "FreeGiScObject");
  GiFree(object, __FILE__, __LINE__, "FreeGiScObject");
}
