// What the runtime asks of the engine side: the size queries and builders of the blocks that runtime
// objects own (compiled data, output buffers, data blocks), the output-descriptor refresh, and the
// volume descriptor filler and sampler. One table of functions that the engine integration installs;
// until it does, every query answers "absent": size 0, so nothing is built or linked.
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

struct GiVolumeDescriptor;
struct GiIwObject;
class GiVolumeDescriptorListenerBase;

// A size query and the builder that constructs the block in 16-byte aligned memory of that size.
struct GiBlockBuilder {
  uint32_t (*size)(const void* data, int32_t parameter);
  void* (*build)(void* block, const void* data, int32_t parameter);
};

// What the volume sampler is given.
struct GiVolumeSampleRequest {
  const GiVolumeDescriptor* descriptors;
  const GiVolumeDescriptorListenerBase* listener;  // used instead of the descriptors when set
  int32_t descriptorCount;
  void* elements;
  int32_t elementCount;
  uint32_t flags;
};

constexpr int kGiOutputBufferKinds = 3;

// One section of a volume's coefficients: per sample, three colour channels one after the other,
// each of coefficientCount values (at most 9 are read), as floats or as bytes (null when the
// section has none of that form), with the record's two scales.
struct GiVolumeSection {
  const float* floats = nullptr;
  const uint8_t* bytes = nullptr;
  int32_t sampleCount = 0;
  int32_t coefficientCount = 0;
  float scales[2] = {1.0f, 1.0f};
};

struct GiEngineServices {
  // Compiled data: a system's (data, second record), a table-3 object's, and its extra block.
  uint32_t (*systemCompiledDataSize)(const void* data, const void* secondRecord);
  void* (*buildSystemCompiledData)(void* block, const void* data, const void* secondRecord);
  GiBlockBuilder table3CompiledData;
  GiBlockBuilder table3ExtraBlock;
  // Output buffers: per kind, bytes for the system and the builder; the fill of one entry.
  GiBlockBuilder outputBuffers[kGiOutputBufferKinds];
  void (*fillOutputEntry)(void* buffer, uint32_t index, const float value[4]);
  uint32_t (*outputEntryCount)(const void* buffer);
  // Data blocks of systems, table-3 objects and cube texel buffers.
  GiBlockBuilder systemDecodedBlock;
  GiBlockBuilder systemParameterBlock;
  GiBlockBuilder systemOptionalSections[2];
  GiBlockBuilder systemKeyedSubObject;  // parameter: the 32-bit id
  GiBlockBuilder table3KeyedSubObject;
  GiBlockBuilder cubeDerivedBlock;      // data: the face size; parameter: the buffer's value
  void (*applyCubeDerivedBlock)(const void* block, float* texels, int32_t faceSize);
  // Bytes of a visibility slot's copy of the object's data (slot -1: the default block).
  uint32_t (*visibilitySlotBytes)(const void* data, int32_t slot);
  uint32_t (*systemWorkBlockBytes)(const void* dataDescriptor);
  // A visibility slot recomputed for a light direction from the object's direction-cell data: the
  // bit form for table-3 objects, the value form for systems. False when nothing was written.
  bool (*queryDirectionCells)(const void* data, void* output, const float direction[4], bool bitForm);
  // (system data, output target, descriptors or listener, count, full refresh).
  void (*refreshOutputDescriptors)(const void* systemData, void* outputTarget, const GiVolumeDescriptor* descriptors,
                                   const GiVolumeDescriptorListenerBase* listener, int32_t count, bool fullRefresh);
  // Sets flag bits 0 and 1 and the derived bounds of a descriptor whose record is set.
  void (*fillVolumeDescriptor)(GiVolumeDescriptor* descriptor);
  // The count the caller adds to its shared counter.
  void (*sampleVolumeDescriptors)(const GiVolumeSampleRequest& request, int32_t* outCount);
  // What the copy-out queries read of a system's data record: its three data blocks (index 0 to 2)
  // with their sizes, and the size of the system's extra block (index 0).
  const void* (*recordDataBlock)(const void* data, int32_t index);
  uint32_t (*recordDataBlockBytes)(const void* data, int32_t index);
  uint32_t (*extraBlockBytes)(const void* data, int32_t index);
  // The cache operations (the cache's size is sharedCache's): a system cache's reset and its update
  // to a value, and a table-3 object's cache reset; the last argument is 0.
  void (*resetSystemCache)(const void* data, void* cache, int32_t flag);
  void (*updateSystemCache)(const void* data, void* cache, float value, int32_t flag);
  void (*resetTable3Cache)(const void* data, void* cache, int32_t flag);
  // A volume's coefficients as its data record holds them: section 0 or 1 into *out; false when
  // the record has no such section.
  bool (*volumeSection)(const void* data, int32_t section, GiVolumeSection* out);
  // Bytes of one per-light buffer of an object's data record (components 2 for table-5 lights).
  uint32_t (*perLightBufferBytes)(const void* data, int32_t components);
  // The dependency keys of an object's data record.
  int32_t (*dependencyKeyCount)(const void* data);
  bool (*dependencyKey)(const void* data, int32_t index, GiHashKey* key);
  // The 80-byte binding record built from a table-4 object (the block is zeroed first).
  void* (*constructTable4BindingRecord)(void* block, const void* table4Object);
  // A table-3 object's shared cache: its bytes, and its construction.
  GiBlockBuilder sharedCache;
  // Light transfers, two forms each (one per output form): an object's source block into its target
  // block, a light-position object's block, and a volume's light update over the descriptors (or
  // the listener) with a changed flag.
  void (*objectLightTransfer[2])(const void* sourceBlock, void* targetBlock, const void* lightContext);
  void (*perLightTransfer[2])(const GiHashKey& key, void* block, const void* lightContext);
  void (*volumeLightUpdate[2])(const void* lightData, void* lightBlock, const GiVolumeDescriptor* descriptors,
                               const GiVolumeDescriptorListenerBase* listener, int32_t count, bool changed);
  // The work a system's step is estimated at (recorded as a statistic).
  uint32_t (*estimateSystemWork)(const void* systemData, const void* input, const float parameters[3]);
  // A system's input buffers: the set-up of a colour (4-byte) and a byte buffer of count elements
  // under the system's key (the buffer, or null), and their sizes in bytes (-1 when unknown).
  void* (*initWordOutputRecord)(const GiHashKey& key, int32_t count, void* buffer);
  void* (*initByteOutputRecord)(const GiHashKey& key, int32_t count, void* buffer);
  int32_t (*wordOutputSize)(const GiIwObject* system);
  int32_t (*byteOutputSize)(const GiIwObject* system);
  // The input entries of a system that match a list of objects, found through the input set's gather
  // table and key tables: marked changed, or given a colour (a GiEntryColourUpdate). The filters are
  // the records that narrow the match (null: none); the object array is the caller's workspace for
  // the resolved matches. True when any entry matched.
  bool (*enableOverridesForKeys)(const void* gatherTable, const void* keyTables, const void* objectList,
                                 const void* filterA, const void* filterB, void* objectArray, void* const* updateTarget);
  bool (*setOverrideColourForKeys)(const void* gatherTable, const void* keyTables, const void* objectList,
                                   const void* filterA, const void* filterB, void* objectArray, void* colourUpdate);
};

// The installed table, or the absent one.
const GiEngineServices& GiGetEngineServices();
// Installs a table (copied; null entries keep their absent defaults). Null restores the absent table.
// Called while no runtime thread runs.
void GiInstallEngineServices(const GiEngineServices* services);
// The absent table itself.
GiEngineServices GiAbsentEngineServices();

// Size first, then a 16-aligned block of that size, then construction in place: the built block, or
// null when the size is 0 (absent) or the block is refused. line names the allocation site.
void* GiBuildBlock(const GiBlockBuilder& builder, const void* data, int32_t parameter, int32_t line);
