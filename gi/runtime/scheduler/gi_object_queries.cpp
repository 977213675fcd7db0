/*
 * Serves requests that address the scheduler's objects by key: copies of data, caches, light
 * buffers and volume coefficients, and changes to inputs, caches, shapes and transforms.
 * RunGiObjectOperation turns a slot number into one of these calls and casts the untyped record to
 * the type that slot uses. The copying queries clear their result first, look the object up in its
 * keyed table and hand over a fresh block, so a missing object answers null and a requester owns
 * what it receives. The code takes no lock of its own while it reads or changes the shared tables.
 */
#include "gi/runtime/scheduler/gi_object_queries.h"

#include <cstring>

#include "gi/data/gi_texel_buffer.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/lights/gi_light_application.h"
#include "gi/runtime/lights/gi_light_tables.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/memory/gi_string.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/objects/gi_output_set.h"
#include "gi/runtime/objects/gi_shapes.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/runtime/scheduler/gi_executor_types.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "gi/runtime/scheduler/gi_solve_step.h"

namespace {

constexpr const char* kQuerySite = "GiObjectQueries";

// The table's pointer is first cast to the base it is kept as, and the dynamic cast then checks
// the real class. A missing key and an object of another class both give null, so callers cannot
// tell them apart.
GiRuntimeSystem* FindSystem(const GiUpdateScheduler& scheduler, const GiHashKey& key) {
  return dynamic_cast<GiRuntimeSystem*>(static_cast<GiSystem*>(scheduler.keyedTables[0].Find(key)));
}
GiRuntimeTable3Object* FindTable3Object(const GiUpdateScheduler& scheduler, const GiHashKey& key) {
  return dynamic_cast<GiRuntimeTable3Object*>(static_cast<GiTable3Object*>(scheduler.keyedTables[3].Find(key)));
}

// Writes a null pointer or a zero, and accepts requests that leave the output out.
template <typename T>
void Clear(T* output) {
  if (output != nullptr) *output = T{};
}

// A new block holding bytes of source; null (nothing allocated) for no source or no bytes.
void* CopyBlock(const void* source, uint32_t bytes, int32_t line) {
  // The line argument only labels the allocation, so that blocks made by different queries can be
  // told apart.
  if (source == nullptr || bytes == 0) return nullptr;
  void* block = GiAllocate(bytes, 16, kQuerySite, line, kQuerySite);
  if (block != nullptr) std::memcpy(block, source, bytes);
  return block;
}

// Stores the copy and its size where the request says (the size only with a block).
void Answer(void* block, uint32_t bytes, void** result, uint32_t* size) {
  // Takes over the block: it goes to the requester or is freed here, so callers must not use it
  // afterwards. Without a result pointer a 64-byte copy is freed and the size reads 0, not 64. A
  // failed copy likewise answers null and 0.
  if (result != nullptr) {
    *result = block;
  } else {
    GiFree(block, kQuerySite, 0, kQuerySite);
    block = nullptr;
  }
  if (size != nullptr) *size = block != nullptr ? bytes : 0;
}

// A position counts only if it is in range and the key stored there is the one asked for. Callers
// can therefore use it as an index without further tests; -1 means absent.
int32_t LightPosition(const GuidObjectTable& table, const GiHashKey& key) {
  const int32_t at = FindGuidRecord(table.keys, key);
  return at >= 0 && static_cast<uint32_t>(at) < table.Size() && table.keys.begin[at] == key ? at : -1;
}

// The buffer of the light among buffers (one per table-5 light, then one per table-6 light): its
// copy with the size of its table's lights.
void CopyLightBuffer(const GiUpdateScheduler& scheduler, const GiVector<void*>& buffers, const void* data,
                     const GiLightBufferRequest& request, const int32_t (&lines)[2]) {
  // Turns a light's key into a position in the object's buffer list, which holds the lights of the
  // first table followed by those of the second.
  const GuidObjectTable& first = scheduler.keyedTables[kGiTableFirstLights];
  const GuidObjectTable& second = scheduler.keyedTables[kGiTableSecondLights];
  uint32_t position = 0;
  int table = 0;
  // The first table is searched first, so a key present in both tables means the first one's
  // light.
  if (const int32_t p = LightPosition(first, request.lightKey); p >= 0) {
    position = static_cast<uint32_t>(p);
  } else if (const int32_t q = LightPosition(second, request.lightKey); q >= 0) {
    // With 3 lights in the first table, the light at position 1 of the second has buffer 3 + 1 =
    // 4.
    position = first.Size() + static_cast<uint32_t>(q);
    table = 1;
  } else {
    return;
  }
  // The object's list can be shorter than the two tables together. A light without a buffer there
  // answers nothing, and the outputs stay as the caller cleared them.
  if (position >= buffers.Size()) return;
  const uint32_t bytes = GiGetEngineServices().perLightBufferBytes(data, table == 0 ? 2 : 0);
  Answer(CopyBlock(buffers.begin[position], bytes, lines[table]), bytes, request.result, request.bytes);
}

// n coefficients of one channel: floats copied with scale, or bytes decoded with scale as the
// first coefficient's factor.
void DecodeFloats(GiCoefficients9& out, const float* source, int32_t n, float scale) {
  // Clearing before adding makes this a scaled copy, and coefficients from n upward read as 0.
  out.Clear();
  out.AddScaled(source, n, scale);
}
void DecodeBytes(GiCoefficients9& out, const uint8_t* source, int32_t n, float scale) {
  out.Clear();
  if (n <= 0) return;
  // The first byte is squared after scaling, and the others are signed offsets from the midpoint,
  // multiplied by that first coefficient. A byte at the midpoint therefore decodes to 0, and a
  // first byte of 0 makes the whole channel 0.
  const float base = static_cast<float>(source[0]) * kGiCoefficientByteScale;
  const float first = base * base * scale;
  out.values[0] = first;
  // Also bounded by the maximum, so that a larger n does not write past the array.
  for (int32_t i = 1; i < n && i < kGiMaxVolumeCoefficients; ++i) {
    out.values[i] = (static_cast<float>(source[i]) - kGiCoefficientByteMidpoint) * first * kGiCoefficientByteRatio;
  }
}

enum class SectionForm { kNone, kFloats, kBytes };

// Decodes a section into the three arrays: sample s, channel c from element (3 s + c) n.
void DecodeSection(GiCoefficients9* const (&arrays)[3], int32_t samples, const GiVolumeSection& section,
                   SectionForm form, float scale) {
  // Each decoded sample replaces what the arrays held, because the decoders clear first. Samples
  // the section does not reach keep their earlier values.
  const int32_t n = section.coefficientCount;
  const int32_t count = section.sampleCount < samples ? section.sampleCount : samples;
  for (int32_t s = 0; s < count; ++s) {
    for (int c = 0; c < 3; ++c) {
      // Computed in 64 bits so that large sections do not overflow. With 4 coefficients, sample 2
      // of channel 1 starts at element (3 x 2 + 1) x 4 = 28.
      const uint64_t at = (3 * static_cast<uint64_t>(s) + static_cast<uint64_t>(c)) * static_cast<uint64_t>(n);
      if (form == SectionForm::kFloats) {
        DecodeFloats(arrays[c][s], section.floats + at, n, scale);
      } else {
        DecodeBytes(arrays[c][s], section.bytes + at, n, scale);
      }
    }
  }
}

void Warn(const char* operation, const char* what) { GiReport(kGiSeverityWarning, "%s: %s", operation, what); }

void WarnAbsent(const char* operation, const GiHashKey& key) {
  // The text has to live until the report has read it and is then released by hand.
  GiString text;
  FormatGiHashKey(key, &text);
  GiReport(kGiSeverityWarning, "%s: no system has the key %s", operation, text.CStr());
  text.Release();
}

}  // namespace

void CopySystemData(GiUpdateScheduler& scheduler, const GiCopyIntoRequest& request) {
  // Set to 0 up front, so each refusal below reports that nothing was copied.
  Clear(request.bytes);
  const GiRuntimeSystem* system = FindSystem(scheduler, request.key);
  if (system == nullptr || system->data == nullptr || system->dataBytes == 0 || request.buffer == nullptr) return;
  // The caller's buffer must hold the whole data: a smaller one gets nothing.
  if (system->dataBytes > request.capacity) return;
  std::memcpy(request.buffer, system->data, system->dataBytes);
  if (request.bytes != nullptr) *request.bytes = system->dataBytes;
}

void GetSystemDataCopy(GiUpdateScheduler& scheduler, const GiCopyOutRequest& request) {
  Clear(request.result);
  Clear(request.bytes);
  const GiRuntimeSystem* system = FindSystem(scheduler, request.key);
  if (system == nullptr) return;
  // A system without data still gets an answer: CopyBlock gives null and the size stays 0.
  Answer(CopyBlock(system->data, system->dataBytes, kGiQueryLineSystemData), system->dataBytes, request.result,
         request.bytes);
}

void GetSystemBlock(GiUpdateScheduler& scheduler, const GiCopyOutRequest& request) {
  Clear(request.result);
  Clear(request.bytes);
  const GiRuntimeSystem* system = FindSystem(scheduler, request.key);
  // Index 3 needs the system's data too, because the size of the extra block is worked out from
  // it. The range test also protects the table of line labels indexed at the end.
  if (system == nullptr || system->data == nullptr || request.index < 0 || request.index > 3) return;
  const GiEngineServices& services = GiGetEngineServices();
  const void* source = nullptr;
  uint32_t bytes = 0;
  // Indexes 0 to 2 are blocks inside the data record, and 3 is the block the system holds
  // separately.
  if (request.index < 3) {
    source = services.recordDataBlock(system->data, request.index);
    bytes = services.recordDataBlockBytes(system->data, request.index);
  } else {
    source = system->extraBlock;
    bytes = services.extraBlockBytes(system->data, 0);
  }
  Answer(CopyBlock(source, bytes, kGiQueryLineSystemBlocks[request.index]), bytes, request.result, request.bytes);
}

void GetSystemInputData(GiUpdateScheduler& scheduler, const GiInputDataRequest& request) {
  Clear(request.result);
  const GiRuntimeSystem* system = FindSystem(scheduler, request.key);
  // Only the current input can be read this way; the system's other inputs are not reachable by
  // this query.
  GiSystemInput* input = system != nullptr ? system->CurrentInput() : nullptr;
  if (input == nullptr) return;
  const void* source = input->GetOutput(request.index);
  const int32_t count = input->OutputElementCount(request.index);
  // Written before the remaining checks, so a requester can receive a count together with a null
  // result. If there is no such system or input, the count is left untouched.
  if (request.count != nullptr) *request.count = count;
  const GiInputDescriptor* descriptor = input->Descriptor();
  if (source == nullptr || count <= 0 || descriptor == nullptr || descriptor->elementBytes <= 0) return;
  // Multiplied in 64 bits: 300000000 elements of 16 bytes are 4800000000 bytes, which would wrap
  // in 32 bits and give a block too small for the copy.
  const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(descriptor->elementBytes);
  if (bytes > kGiMaxBlockBytes) {
    GiReport(kGiSeverityError, "GetSystemInputData: %d elements of %d bytes pass 4 GiB", count,
             descriptor->elementBytes);
    return;
  }
  // No size is passed on, as the requester has the element count instead.
  Answer(CopyBlock(source, static_cast<uint32_t>(bytes), kGiQueryLineInputData), static_cast<uint32_t>(bytes),
         request.result, nullptr);
}

void GetSystemCacheCopy(GiUpdateScheduler& scheduler, const GiCopyOutRequest& request) {
  Clear(request.result);
  Clear(request.bytes);
  const GiRuntimeSystem* system = FindSystem(scheduler, request.key);
  if (system == nullptr || system->cache == nullptr) return;
  // The size comes from the cache service, as worked out from the system's data, and not from a
  // number kept with the cache.
  const uint32_t bytes = GiGetEngineServices().sharedCache.size(system->data, 0);
  Answer(CopyBlock(system->cache, bytes, kGiQueryLineCache), bytes, request.result, request.bytes);
}

void GetSystemLightBuffer(GiUpdateScheduler& scheduler, const GiLightBufferRequest& request) {
  Clear(request.result);
  Clear(request.bytes);
  const GiRuntimeSystem* system = FindSystem(scheduler, request.key);
  if (system == nullptr) return;
  CopyLightBuffer(scheduler, system->lightBuffers, system->data, request, kGiQueryLineSystemLightBuffer);
}

void GetLightBuffer(GiUpdateScheduler& scheduler, const GiLightBufferRequest& request) {
  Clear(request.result);
  Clear(request.bytes);
  const GiRuntimeTable3Object* object = FindTable3Object(scheduler, request.key);
  // The record is checked before CopyLightBuffer asks the integration for a buffer size based on
  // it.
  if (object == nullptr || !GiGetSolverServices().isDataRecordValid(object->data)) return;
  CopyLightBuffer(scheduler, object->lightBuffers, object->data, request, kGiQueryLineLightBuffer);
}

void GetAuxiliaryData(GiUpdateScheduler& scheduler, const GiAuxiliaryDataRequest& request) {
  Clear(request.blob);
  Clear(request.bytes);
  // The dynamic cast lets only auxiliary objects through, so an entry of another class is treated
  // like a missing key.
  const auto* object =
      dynamic_cast<const GiAuxiliaryObject*>(static_cast<GiPolymorphicBase*>(scheduler.keyedTables[1].Find(request.key)));
  if (object == nullptr) return;
  // Given before the blob is considered, so a request with wantBlob 0 serves to read the count
  // alone.
  if (request.count != nullptr) *request.count = object->countWord;
  if (request.wantBlob == 0 || object->blob == nullptr) return;
  const int32_t size = GiTexelBuffer::ByteSize(object->blob);
  // A size below the header's cannot be the blob's own.
  if (size < static_cast<int32_t>(kGiTexelBufferHeaderBytes)) return;
  Answer(CopyBlock(object->blob, static_cast<uint32_t>(size), kGiQueryLineAuxiliary), static_cast<uint32_t>(size),
         request.blob, request.bytes);
}

// Builds three arrays, one per channel, with one coefficient set per probe, and fills them from
// the volume's first and then its second section.
void GetVolumeCoefficients(GiUpdateScheduler& scheduler, const GiVolumeCoefficientsRequest& request) {
  for (GiCoefficients9** channel : request.channels) Clear(channel);
  Clear(request.samples);
  const GiVolume* volume = static_cast<const GiVolume*>(scheduler.keyedTables[2].Find(request.key));
  if (volume == nullptr || volume->probeCount <= 0) return;
  // All three channels must be asked for, or nothing is answered. The check comes before any
  // allocation, so the final loop can store through each pointer.
  for (GiCoefficients9** channel : request.channels) {
    if (channel == nullptr) return;
  }
  const int32_t samples = volume->probeCount;
  // The size of one channel's array. It is held in 64 bits until it has passed the limit, and only
  // then narrowed for the allocator.
  const uint64_t bytes = static_cast<uint64_t>(samples) * sizeof(GiCoefficients9);
  if (bytes > kGiMaxBlockBytes) return;
  GiCoefficients9* arrays[3] = {};
  for (int c = 0; c < 3; ++c) {
    arrays[c] = static_cast<GiCoefficients9*>(
        GiAllocate(static_cast<uint32_t>(bytes), 16, kQuerySite, kGiQueryLineCoefficients[c], kQuerySite));
    if (arrays[c] == nullptr) {
      // Frees the arrays made so far. Those not yet reached are still null from the initialization
      // above.
      for (GiCoefficients9* made : arrays) GiFree(made, kQuerySite, kGiQueryLineCoefficients[c], kQuerySite);
      return;
    }
    // Zeroed because a section may cover fewer samples than the volume has probes; the rest then
    // read as 0.
    std::memset(static_cast<void*>(arrays[c]), 0, bytes);
  }

  const GiEngineServices& services = GiGetEngineServices();
  GiVolumeSection first, second;
  const bool hasFirst = volume->data != nullptr && services.volumeSection(volume->data, 0, &first);
  const bool hasSecond = volume->data != nullptr && services.volumeSection(volume->data, 1, &second);
  // Stays -1 when neither section can be decoded. The requester then still gets the zeroed arrays
  // and the sample count, but its coefficient count is not written.
  int32_t count = -1;
  // The coefficient count is limited before decoding, so that a channel's values fit their array.
  if (hasFirst && first.coefficientCount > 0 && first.coefficientCount <= kGiMaxVolumeCoefficients) {
    // Floats win over bytes when the first section has both.
    if (first.floats != nullptr) {
      DecodeSection(arrays, samples, first, SectionForm::kFloats, kGiCoefficientFloatScale);
      count = first.coefficientCount;
    } else if (first.bytes != nullptr) {
      // The byte form is multiplied by the volume scale, the reverse of the reciprocal that
      // UpdateVolume passes to the probe kernels.
      DecodeSection(arrays, samples, first, SectionForm::kBytes, scheduler.volumeScale);
      count = first.coefficientCount;
    }
  }
  // Decoded after the first section and over it: for samples both cover, the second section's
  // values remain, and the count becomes the second's.
  if (hasSecond && second.coefficientCount > 0 && second.coefficientCount <= kGiMaxVolumeCoefficients) {
    const bool firstHasFloats = hasFirst && first.floats != nullptr;
    // The second section follows the form of the first. If it has both forms, floats are taken
    // when the first section has floats and bytes otherwise. If it has only one form, that one is
    // used.
    if (second.floats != nullptr && (firstHasFloats || second.bytes == nullptr)) {
      DecodeSection(arrays, samples, second, SectionForm::kFloats, second.scales[0]);
      count = second.coefficientCount;
    } else if (second.bytes != nullptr) {
      DecodeSection(arrays, samples, second, SectionForm::kBytes, second.scales[0] * second.scales[1]);
      count = second.coefficientCount;
    }
  }
  // Three separate blocks now belong to the requester, who has to free each of them.
  for (int c = 0; c < 3; ++c) *request.channels[c] = arrays[c];
  if (request.samples != nullptr) *request.samples = samples;
  if (count >= 0 && request.count != nullptr) *request.count = count;
}

// The request does not name a system: the key comes from the first input's descriptor, and the
// other inputs must agree with it. All checks come before SetInputs, so a request refused here
// changes nothing.
void SetSystemInputsByKey(GiUpdateScheduler& scheduler, const GiSystemInputsRequest& request) {
  constexpr const char* kName = "SetSystemInputsByKey";
  if (request.count <= 0) {
    Warn(kName, "no inputs were given");
    return;
  }
  // Only the inputs that fit are compared. The full count still goes to SetInputs.
  const int32_t kept = request.count < kGiMaxSystemInputs ? request.count : kGiMaxSystemInputs;
  const GiInputDescriptor* head = request.inputs[0] != nullptr ? request.inputs[0]->Descriptor() : nullptr;
  if (head == nullptr) {
    Warn(kName, "the first input has no descriptor to name its system");
    return;
  }
  for (int32_t i = 1; i < kept; ++i) {
    const GiInputDescriptor* d = request.inputs[i] != nullptr ? request.inputs[i]->Descriptor() : nullptr;
    // An input that is null or has no descriptor is refused with the same warning as one with a
    // different key.
    if (d == nullptr || !(d->key == head->key)) {
      Warn(kName, "the inputs belong to different systems");
      return;
    }
  }
  GiRuntimeSystem* system = FindSystem(scheduler, head->key);
  if (system == nullptr) {
    WarnAbsent(kName, head->key);
    return;
  }
  // SetInputs refuses (and reports) a count above the inputs kept and a current index outside them.
  // The positions of inputs it takes are solved from the next step on.
  if (system->SetInputs(request.inputs, request.count, request.index)) scheduler.AddInputPositions(system->inputCount);
}

void ClearSystemByKey(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  // The base class is enough for clearing, so no runtime type check is made here, unlike in
  // FindSystem.
  GiSystem* system = static_cast<GiSystem*>(scheduler.keyedTables[0].Find(key));
  if (system == nullptr) {
    WarnAbsent("ClearSystemByKey", key);
    return;
  }
  system->Clear();
}

void ResetSystemCache(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  GiRuntimeSystem* system = FindSystem(scheduler, key);
  // Without a cache there is nothing to reset, and the updated flag is left as it is.
  if (system == nullptr || system->data == nullptr || system->cache == nullptr) return;
  GiGetEngineServices().resetSystemCache(system->data, system->cache, 0);
  // Raised by hand, because the service only receives the data and the cache and not the system
  // that holds this flag.
  system->cacheUpdated = 1;
}

void ResetTable3Cache(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  GiRuntimeTable3Object* object = FindTable3Object(scheduler, key);
  if (object == nullptr || object->sharedCache == nullptr) return;
  GiGetEngineServices().resetTable3Cache(object->data, object->sharedCache, 0);
}

void SetSystemCacheValue(GiUpdateScheduler& scheduler, const GiKeyValueRequest& request) {
  GiRuntimeSystem* system = FindSystem(scheduler, request.key);
  if (system == nullptr || system->data == nullptr || system->cache == nullptr) return;
  // An equal value returns early, so repeating a request neither rebuilds the cache nor marks
  // anything dirty.
  if (system->cacheValue == request.value) return;
  GiGetEngineServices().updateSystemCache(system->data, system->cache, request.value, 0);
  // Remembered only once the cache has been updated, as the early return above compares against
  // it. Both dirty flags are then raised together.
  system->cacheValue = request.value;
  system->cacheDirty = 1;
  system->valuesDirty = 1;
}

void MarkSystemCacheDirty(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  // Only sets the flag and does no cache work itself. An unknown key is ignored without a warning.
  if (GiRuntimeSystem* system = FindSystem(scheduler, key)) system->cacheDirty = 1;
}

// Lists all systems and table-3 objects in one temporary block, passes the lists to the light
// routine, and copies the updated marks back to the systems. The tables must not change in
// between, because entry and object are linked by index alone.
void ApplyToAllCaches(GiUpdateScheduler& scheduler, int form, float value) {
  const GuidObjectTable& systems = scheduler.keyedTables[0];
  const GuidObjectTable& objects = scheduler.keyedTables[3];
  // Both lists are summed in 64 bits, so the limit is tested on the true size. When both tables
  // are empty there is nothing to do.
  const uint64_t bytes = uint64_t{systems.Size()} * sizeof(GiLightTransferObject) +
                         uint64_t{objects.Size()} * sizeof(GiLightPositionObject);
  if (bytes == 0) return;
  void* block = bytes <= kGiMaxBlockBytes ? GiAllocate(static_cast<uint32_t>(bytes), 16, kQuerySite, __LINE__, kQuerySite)
                                          : nullptr;
  if (block == nullptr) {
    GiReport(kGiSeverityError, "ApplyToAllCaches: no room for the lists of %u systems and %u objects",
             systems.Size(), objects.Size());
    return;
  }
  auto* transfers = static_cast<GiLightTransferObject*>(block);
  // The second list starts right where the first one ends, with no padding between them, so the
  // end of the first must suit the alignment of the second.
  auto* positions = reinterpret_cast<GiLightPositionObject*>(transfers + systems.Size());
  for (uint32_t i = 0; i < systems.Size(); ++i) {
    const GiRuntimeSystem* system = dynamic_cast<GiRuntimeSystem*>(static_cast<GiSystem*>(systems.objects.begin[i]));
    // A system of another class still takes an entry, with null pointers, so that entry i stays
    // system i of the table.
    transfers[i] = {system != nullptr ? system->data : nullptr, system != nullptr ? system->cache : nullptr, 0};
  }
  for (uint32_t i = 0; i < objects.Size(); ++i) {
    const GiRuntimeTable3Object* object =
        dynamic_cast<GiRuntimeTable3Object*>(static_cast<GiTable3Object*>(objects.objects.begin[i]));
    positions[i] = {objects.keys.begin[i], object != nullptr ? object->sharedCache : nullptr};
  }
  ApplyLightsToObjects(form, transfers, static_cast<int32_t>(systems.Size()), positions,
                       static_cast<int32_t>(objects.Size()), &value);
  for (uint32_t i = 0; i < systems.Size(); ++i) {
    // Only systems that the call reported as updated are marked; the others keep their flag.
    if (transfers[i].updated == 0) continue;
    static_cast<GiRuntimeSystem*>(static_cast<GiSystem*>(systems.objects.begin[i]))->cacheUpdated = 1;
  }
  GiFree(block, kQuerySite, __LINE__, kQuerySite);
}

// The slot alone fixes the record's type, and the casts are unchecked, so a slot and its record
// must be paired correctly by whoever queues them.
void RunGiObjectOperation(GiUpdateScheduler& scheduler, uint32_t slot, void* record) {
  switch (slot) {
    case kGiSlotCopySystemData: CopySystemData(scheduler, *static_cast<GiCopyIntoRequest*>(record)); break;
    case kGiSlotGetSystemDataCopy: GetSystemDataCopy(scheduler, *static_cast<GiCopyOutRequest*>(record)); break;
    case kGiSlotGetSystemBlock: GetSystemBlock(scheduler, *static_cast<GiCopyOutRequest*>(record)); break;
    case kGiSlotGetSystemInputData: GetSystemInputData(scheduler, *static_cast<GiInputDataRequest*>(record)); break;
    case kGiSlotGetSystemCacheCopy: GetSystemCacheCopy(scheduler, *static_cast<GiCopyOutRequest*>(record)); break;
    case kGiSlotGetSystemLightBuffer:
      GetSystemLightBuffer(scheduler, *static_cast<GiLightBufferRequest*>(record));
      break;
    case kGiSlotGetLightBuffer: GetLightBuffer(scheduler, *static_cast<GiLightBufferRequest*>(record)); break;
    case kGiSlotGetAuxiliaryData: GetAuxiliaryData(scheduler, *static_cast<GiAuxiliaryDataRequest*>(record)); break;
    case kGiSlotGetVolumeCoefficients:
      GetVolumeCoefficients(scheduler, *static_cast<GiVolumeCoefficientsRequest*>(record));
      break;
    case kGiSlotSetSystemInputsByKey:
      SetSystemInputsByKey(scheduler, *static_cast<GiSystemInputsRequest*>(record));
      break;
    case kGiSlotClearSystemByKey: ClearSystemByKey(scheduler, static_cast<GiKeyRecord*>(record)->key); break;
    case kGiSlotResetSystemCache: ResetSystemCache(scheduler, static_cast<GiKeyRecord*>(record)->key); break;
    case kGiSlotResetTable3Cache: ResetTable3Cache(scheduler, static_cast<GiKeyRecord*>(record)->key); break;
    case kGiSlotSetSystemCacheValue: SetSystemCacheValue(scheduler, *static_cast<GiKeyValueRequest*>(record)); break;
    case kGiSlotMarkSystemCacheDirty: MarkSystemCacheDirty(scheduler, static_cast<GiKeyRecord*>(record)->key); break;
    // The two slots run the same routine with the same kind of record and differ only in the form
    // number, 0 here and 1 for the second.
    case kGiSlotApplyToAllCaches: ApplyToAllCaches(scheduler, 0, static_cast<GiFloatRecord*>(record)->value); break;
    case kGiSlotApplyToAllCaches2: ApplyToAllCaches(scheduler, 1, static_cast<GiFloatRecord*>(record)->value); break;
    case kGiSlotSetShape: scheduler.shapes.Set(*static_cast<GiRuntimeShape*>(record)); break;
    case kGiSlotRemoveShape: scheduler.shapes.Remove(static_cast<GiKeyRecord*>(record)->key); break;
    // An unknown slot is ignored without a report, and its record stays untouched.
    default: break;
  }
}

void GiRuntimeScheduler::RunObjectOperation(uint32_t slot, void* record) { RunGiObjectOperation(*this, slot, record); }

// Gives the requester its own copy of the light that a system's points read, as a texel buffer
// whose header matches the copy. The result is null in each case where no copy can be made.
void GiRuntimeScheduler::QueryInstance(const GiInstanceQueryBlock& block) {
  if (block.result == nullptr) return;
  *block.result = nullptr;
  const GiRuntimeSystem* system = FindSystem(*this, block.key);
  // A system without lighting has no lit input to fall back on, so the query ends here even before
  // the output set is looked at.
  if (system == nullptr || system->lighting == nullptr) return;
  // The points read their group's light: the system's group output when its set has one, else
  // (one group per element) its lit input.
  const void* groupLight = system->outputSet != nullptr ? system->outputSet->buffers[kGiOutputSetGroupLight] : nullptr;
  const auto* lit = static_cast<const uint8_t*>(groupLight != nullptr ? groupLight : system->lighting->inputBuffers[0]);
  if (lit == nullptr) return;
  // The lit input's copy is sized by the count and the format, whatever size word the buffer's owner
  // wrote; the group output holds its per-group and reduced texels, as its set-up sized it.
  const int64_t count = groupLight != nullptr ? int64_t{GiTexelBuffer::StoredTexelCount(lit)}
                                              : int64_t{GiTexelBuffer::ElementCount(lit)};
  const int32_t format = GiTexelBuffer::Format(lit);
  // A format without a texel size is refused before any size is computed from it.
  if (count < 0 || BytesPerTexel(format) == 0) return;
  const uint64_t bytes = GiTexelBufferSize(count, format);
  // Keeps the size below the largest signed 32-bit value, because it is written into the copy's
  // header as one.
  if (bytes > 0x7FFFFFF0u) return;
  auto* copy = static_cast<uint8_t*>(GiAllocate(static_cast<uint32_t>(bytes), 16, __FILE__, __LINE__, kQuerySite));
  if (copy == nullptr) {
    GiReport(kGiSeverityError, "GI instance query: no memory for the %llu bytes of a system's lit input",
             static_cast<unsigned long long>(bytes));
    return;
  }
  // Copies header and texels together. The source buffer must really hold as many bytes as its
  // count and format give.
  std::memcpy(copy, lit, static_cast<size_t>(bytes));
  const int32_t size = static_cast<int32_t>(bytes);
  // The header's size word is replaced by the size of this allocation, so the copy describes
  // itself even if the source's word said something else.
  std::memcpy(copy + kGiTexelBufferByteSize, &size, sizeof size);
  // A reader that trusts the count finds no texel past the copy.
  const int32_t copied = static_cast<int32_t>(count);
  // The count is only ever lowered. If the header says 400 elements but 100 texels are stored, the
  // copy says 100; for the lit input both numbers are the same and nothing is written.
  if (GiTexelBuffer::ElementCount(copy) > copied) std::memcpy(copy + kGiTexelBufferElementCount, &copied, sizeof copied);
  *block.result = copy;
}

void GiRuntimeScheduler::SetVolumeTransform(GiTransformTaskRecord& record) {
  GiVolume* volume = static_cast<GiVolume*>(keyedTables[2].Find(record.key));
  if (volume == nullptr) return;
  // The length comes from the volume's own field, so the record's matrix must be at least that
  // large and laid out the same way.
  std::memcpy(volume->transform, record.matrix, sizeof volume->transform);
  // The flag belongs to the scheduler and not to the volume, so it does not say which volume
  // moved. It is raised even when the new matrix equals the old one.
  descriptorsDirty = 1;
}
