/*
 * Holds the one process-wide table of engine callbacks and keeps every entry callable. The table
 * starts out filled with stubs that report nothing or do nothing, so callers go through an entry
 * without testing it for null. An install first puts all the stubs back and then copies over the
 * given entries that are set, taking dependent entries together. GiBuildBlock turns a size and
 * build pair from the table into an allocated block. The table has no lock, so nothing may read it
 * while an install runs.
 */
#include "gi/integration/gi_engine_services.h"

#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

namespace {

// A size of 0 makes GiBuildBlock stop before it allocates, so the matching AbsentBuild is not
// reached that way.
uint32_t AbsentSize(const void*, int32_t) { return 0; }
void* AbsentBuild(void*, const void*, int32_t) { return nullptr; }
uint32_t AbsentSystemCompiledDataSize(const void*, const void*) { return 0; }
void* AbsentBuildSystemCompiledData(void*, const void*, const void*) { return nullptr; }
void AbsentFill(void*, uint32_t, const float*) {}
uint32_t AbsentEntryCount(const void*) { return 0; }
void AbsentApply(const void*, float*, int32_t) {}
uint32_t AbsentSlotBytes(const void*, int32_t) { return 0; }
uint32_t AbsentWorkBytes(const void*) { return 0; }
bool AbsentQuery(const void*, void*, const float*, bool) { return false; }
void AbsentRefresh(const void*, void*, const GiVolumeDescriptor*, const GiVolumeDescriptorListenerBase*, int32_t, bool) {}
// Without the filler a record says nothing about samples: bit 0 (and bit 1) clear.
void AbsentFillDescriptor(GiVolumeDescriptor* descriptor) { descriptor->flags &= ~0x3u; }
// The count has to be written even though nothing is sampled, because the caller adds it to a
// counter and would otherwise add whatever the variable held.
void AbsentSample(const GiVolumeSampleRequest&, int32_t* outCount) { *outCount = 0; }

uint32_t AbsentLightBufferBytes(const void*, int32_t) { return 0; }
int32_t AbsentKeyCount(const void*) { return 0; }
bool AbsentKey(const void*, int32_t, GiHashKey*) { return false; }
// Unlike the other pointer-returning stubs this one hands back its argument, so the caller gets a
// non-null record with the contents the block already had.
void* AbsentConstructBinding(void* block, const void*) { return block; }
void AbsentObjectTransfer(const void*, void*, const void*) {}
void AbsentPerLightTransfer(const GiHashKey&, void*, const void*) {}
void AbsentVolumeLightUpdate(const void*, void*, const GiVolumeDescriptor*, const GiVolumeDescriptorListenerBase*,
                             int32_t, bool) {}
uint32_t AbsentWorkEstimate(const void*, const void*, const float*) { return 0; }
void* AbsentInitRecord(const GiHashKey&, int32_t, void*) { return nullptr; }
// The size is -1, meaning unknown, since 0 would read as a real but empty buffer.
int32_t AbsentOutputSize(const GiIwObject*) { return -1; }
bool AbsentMarkEntries(const void*, const void*, const void*, const void*, const void*, void*, void* const*) {
  return false;
}
bool AbsentColourEntries(const void*, const void*, const void*, const void*, const void*, void*, void*) { return false; }
const void* AbsentRecordBlock(const void*, int32_t) { return nullptr; }
void AbsentCacheReset(const void*, void*, int32_t) {}
void AbsentCacheUpdate(const void*, void*, float, int32_t) {}
bool AbsentVolumeSection(const void*, int32_t, GiVolumeSection*) { return false; }
constexpr GiBlockBuilder kAbsentBuilder = {&AbsentSize, &AbsentBuild};

// Filled by a function call at start-up, so a static initializer in another source file must not
// read or install services: it could run before this line, which would then overwrite its install.
GiEngineServices gServices = GiAbsentEngineServices();

// Takes a builder only when both halves are set. With just a size, the target keeps both stubs, so
// a real size is not paired with a build that returns null.
void KeepBuilder(GiBlockBuilder& target, const GiBlockBuilder& given) {
  if (given.size != nullptr && given.build != nullptr) target = given;
}
// For entries that stand alone: a null leaves the stub already in the target.
template <typename F>
void Keep(F& target, F given) {
  if (given != nullptr) target = given;
}
// Entries that only work together are taken together or not at all.
template <typename F, typename G>
void KeepPair(F& first, G& second, F givenFirst, G givenSecond) {
  // A dependencyKeyCount given without dependencyKey is dropped, for example: the count stays 0
  // and no caller loops over keys that cannot be fetched.
  if (givenFirst == nullptr || givenSecond == nullptr) return;
  first = givenFirst;
  second = givenSecond;
}

}  // namespace

// Builds the table by value, so each call gives an independent copy. The braces set every pointer
// to null first; a field added to the struct needs a stub here and a matching line in
// GiInstallEngineServices, or callers will jump through null.
GiEngineServices GiAbsentEngineServices() {
  GiEngineServices s{};
  s.systemCompiledDataSize = &AbsentSystemCompiledDataSize;
  s.buildSystemCompiledData = &AbsentBuildSystemCompiledData;
  s.table3CompiledData = kAbsentBuilder;
  s.table3ExtraBlock = kAbsentBuilder;
  for (GiBlockBuilder& b : s.outputBuffers) b = kAbsentBuilder;
  s.fillOutputEntry = &AbsentFill;
  s.outputEntryCount = &AbsentEntryCount;
  s.systemDecodedBlock = kAbsentBuilder;
  s.systemParameterBlock = kAbsentBuilder;
  for (GiBlockBuilder& b : s.systemOptionalSections) b = kAbsentBuilder;
  s.systemKeyedSubObject = kAbsentBuilder;
  s.table3KeyedSubObject = kAbsentBuilder;
  s.cubeDerivedBlock = kAbsentBuilder;
  s.applyCubeDerivedBlock = &AbsentApply;
  s.visibilitySlotBytes = &AbsentSlotBytes;
  s.systemWorkBlockBytes = &AbsentWorkBytes;
  s.queryDirectionCells = &AbsentQuery;
  s.refreshOutputDescriptors = &AbsentRefresh;
  s.fillVolumeDescriptor = &AbsentFillDescriptor;
  s.sampleVolumeDescriptors = &AbsentSample;
  s.perLightBufferBytes = &AbsentLightBufferBytes;
  s.recordDataBlock = &AbsentRecordBlock;
  // The stub for builder sizes fits here too, because the index argument has the same type as a
  // builder's parameter.
  s.recordDataBlockBytes = &AbsentSize;
  s.extraBlockBytes = &AbsentSize;
  s.resetSystemCache = &AbsentCacheReset;
  s.updateSystemCache = &AbsentCacheUpdate;
  s.resetTable3Cache = &AbsentCacheReset;
  s.volumeSection = &AbsentVolumeSection;
  s.dependencyKeyCount = &AbsentKeyCount;
  s.dependencyKey = &AbsentKey;
  s.constructTable4BindingRecord = &AbsentConstructBinding;
  s.sharedCache = kAbsentBuilder;
  s.estimateSystemWork = &AbsentWorkEstimate;
  s.initWordOutputRecord = &AbsentInitRecord;
  s.initByteOutputRecord = &AbsentInitRecord;
  s.wordOutputSize = &AbsentOutputSize;
  s.byteOutputSize = &AbsentOutputSize;
  s.enableOverridesForKeys = &AbsentMarkEntries;
  s.setOverrideColourForKeys = &AbsentColourEntries;
  // Both output forms get the same stubs, so a caller may index by form before anything is
  // installed.
  for (int form = 0; form < 2; ++form) {
    s.objectLightTransfer[form] = &AbsentObjectTransfer;
    s.perLightTransfer[form] = &AbsentPerLightTransfer;
    s.volumeLightUpdate[form] = &AbsentVolumeLightUpdate;
  }
  return s;
}

// The reference is to the live table: it stays valid across installs, but what it shows changes
// with them.
const GiEngineServices& GiGetEngineServices() { return gServices; }

// Installs do not add up. If a first table sets fillOutputEntry and a second leaves it null, the
// stub is back after the second. The argument must not be the table GiGetEngineServices returns,
// since the reset on the next line would wipe it before it is read.
void GiInstallEngineServices(const GiEngineServices* services) {
  gServices = GiAbsentEngineServices();
  if (services == nullptr) return;
  // These two take a second record where a GiBlockBuilder takes an integer, so they are separate
  // pointers, but size and build still have to come from the same source.
  KeepPair(gServices.systemCompiledDataSize, gServices.buildSystemCompiledData, services->systemCompiledDataSize,
           services->buildSystemCompiledData);
  KeepBuilder(gServices.table3CompiledData, services->table3CompiledData);
  KeepBuilder(gServices.table3ExtraBlock, services->table3ExtraBlock);
  for (int k = 0; k < kGiOutputBufferKinds; ++k) KeepBuilder(gServices.outputBuffers[k], services->outputBuffers[k]);
  Keep(gServices.fillOutputEntry, services->fillOutputEntry);
  Keep(gServices.outputEntryCount, services->outputEntryCount);
  KeepBuilder(gServices.systemDecodedBlock, services->systemDecodedBlock);
  KeepBuilder(gServices.systemParameterBlock, services->systemParameterBlock);
  for (int k = 0; k < 2; ++k) KeepBuilder(gServices.systemOptionalSections[k], services->systemOptionalSections[k]);
  KeepBuilder(gServices.systemKeyedSubObject, services->systemKeyedSubObject);
  KeepBuilder(gServices.table3KeyedSubObject, services->table3KeyedSubObject);
  KeepBuilder(gServices.cubeDerivedBlock, services->cubeDerivedBlock);
  Keep(gServices.applyCubeDerivedBlock, services->applyCubeDerivedBlock);
  Keep(gServices.visibilitySlotBytes, services->visibilitySlotBytes);
  Keep(gServices.systemWorkBlockBytes, services->systemWorkBlockBytes);
  Keep(gServices.queryDirectionCells, services->queryDirectionCells);
  Keep(gServices.refreshOutputDescriptors, services->refreshOutputDescriptors);
  Keep(gServices.fillVolumeDescriptor, services->fillVolumeDescriptor);
  Keep(gServices.sampleVolumeDescriptors, services->sampleVolumeDescriptors);
  Keep(gServices.perLightBufferBytes, services->perLightBufferBytes);
  // Pointer and byte count describe the same block, so a real pointer must not be reported with
  // the stub's size of 0, nor a real size with a null pointer.
  KeepPair(gServices.recordDataBlock, gServices.recordDataBlockBytes, services->recordDataBlock,
           services->recordDataBlockBytes);
  Keep(gServices.extraBlockBytes, services->extraBlockBytes);
  Keep(gServices.resetSystemCache, services->resetSystemCache);
  Keep(gServices.updateSystemCache, services->updateSystemCache);
  Keep(gServices.resetTable3Cache, services->resetTable3Cache);
  Keep(gServices.volumeSection, services->volumeSection);
  KeepPair(gServices.dependencyKeyCount, gServices.dependencyKey, services->dependencyKeyCount,
           services->dependencyKey);
  Keep(gServices.constructTable4BindingRecord, services->constructTable4BindingRecord);
  KeepBuilder(gServices.sharedCache, services->sharedCache);
  Keep(gServices.estimateSystemWork, services->estimateSystemWork);
  Keep(gServices.initWordOutputRecord, services->initWordOutputRecord);
  Keep(gServices.initByteOutputRecord, services->initByteOutputRecord);
  Keep(gServices.wordOutputSize, services->wordOutputSize);
  Keep(gServices.byteOutputSize, services->byteOutputSize);
  Keep(gServices.enableOverridesForKeys, services->enableOverridesForKeys);
  Keep(gServices.setOverrideColourForKeys, services->setOverrideColourForKeys);
  for (int form = 0; form < 2; ++form) {
    Keep(gServices.objectLightTransfer[form], services->objectLightTransfer[form]);
    Keep(gServices.perLightTransfer[form], services->perLightTransfer[form]);
    Keep(gServices.volumeLightUpdate[form], services->volumeLightUpdate[form]);
  }
}

// The caller owns a non-null result. Null covers three cases alike: nothing to build, no memory,
// and a builder that gave up.
void* GiBuildBlock(const GiBlockBuilder& builder, const void* data, int32_t parameter, int32_t line) {
  // The size query and the builder get the same data and parameter, so the builder may rely on
  // exactly the bytes it asked for: a size of 40 gives 40 bytes on a 16-byte boundary.
  const uint32_t bytes = builder.size(data, parameter);
  if (bytes == 0) return nullptr;
  void* block = GiAllocate(bytes, 16, __FILE__, line, "GiBuildBlock");
  if (block == nullptr) return nullptr;
  void* built = builder.build(block, data, parameter);
  // A failed build leaves no owner for the block, so it is freed here. On success the builder's
  // own pointer is returned, so a builder must return the start of the block if the caller is to
  // free it through the result.
  if (built == nullptr) GiFree(block, __FILE__, line, "GiBuildBlock");
  return built;
}
