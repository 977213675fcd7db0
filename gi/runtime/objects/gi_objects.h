// The runtime's own object classes behind the manager's factories: systems with their input lists,
// volumes, table-3 objects, cell grids with their cells and output slots, texture groups and cube
// texel buffers. Every one is released through its operation 0, which destroys and frees it.
#pragma once
#include <cstdint>

#include "gi/runtime/manager/gi_runtime_objects.h"
#include "gi/runtime/memory/gi_vectors.h"

class GiOutputSet;
struct GiCubeMapPass;

struct GiVolumeDescriptor;
class GiVolumeDescriptorListenerBase;
struct GiObjectLighting;

// All ones: the key of an object that has not been given one.
GiHashKey GiUnsetKey();

// A 16-byte record of the per-light arrays.
struct alignas(16) GiLightRecord {
  float values[4];
};

// The per-light visibility slots an object keeps (one per directional light position).
constexpr int kGiVisibilitySlots = 4;
struct GiVisibilitySlot {
  void* block = nullptr;  // owned copy, or the object's default block
  uint8_t owned = 0;
  uint8_t callerOwned = 0;
  alignas(16) float direction[4] = {};
};

// Copies caller data into slot i of an object's slots (an owned block of the size the engine side
// gives for the object's data, made on first use); a null source frees it and takes the default block.
bool GiSetVisibilityData(GiVisibilitySlot* slots, int32_t slot, const void* data, const void* source,
                         void* defaultBlock);
// A new light direction: nothing for a caller-owned slot or an unchanged direction; otherwise the
// slot is recomputed by the engine side's direction-cell query and the direction cached.
bool GiSetVisibilityDirection(GiVisibilitySlot* slots, int32_t slot, const void* data, const float (&direction)[4],
                              bool bitForm);

// Sub-objects built by the engine side, found by a 32-bit id.
struct GiKeyedSubObjects {
  GiWordArray ids;
  GiVector<void*> objects;
  // The sub-object of the id; built with (data, id) and appended when absent (null when the engine
  // side builds none).
  void* FindOrBuild(uint32_t id, const void* data, bool table3);
  // Frees the sub-object of the id and closes both arrays; false when absent.
  bool Remove(uint32_t id, bool table3);
  void Release(bool table3);
};

constexpr uint32_t kGiDescriptorRecordBytes = 34;

class GiRuntimeSystem : public GiSystem {
 public:
  explicit GiRuntimeSystem(uint32_t parameter);
  ~GiRuntimeSystem() override;
  void Release() override;

  // Replaces the input list (ascending by pointer) and makes inputs[currentPosition] current. Refused
  // with a severity-8 report when the system owns its only input, for no inputs, or above 16.
  bool SetInputs(GiSystemInput* const* newInputs, int32_t count, int32_t currentPosition);
  // Operation 11: the current input changed.
  virtual void OnInputsChanged() { ++inputChanges; }
  // Lets every input go (operation 9; an input the system made itself is also ended, operation 0),
  // frees the work block and sets the released flag.
  void ReleaseInputs();
  // ReleaseInputs, then every data block (the work block only without keepBlock), the keyed
  // sub-objects and the compiled data; operation 18.
  void Reset(bool keepBlock);

  GiHashKey secondKey;
  uint32_t parameter = 0;
  uint32_t id = 0;
  float parameters[3] = {1.0f, 1.0f, 0.0f};
  uint8_t ownsInputs = 0;
  uint8_t added = 0;
  int32_t inputChanges = 0;
  GiSystemInput* scratch[kGiMaxSystemInputs] = {};
  // The systems the inputs read, in input order (null where absent); filled by the linking.
  GiVector<GiSystem*> inputSystems;

  // Operation 5: the per-light value for the data's second field (0 by default).
  virtual uint32_t LightValue(const void* dataRecord) {
    (void)dataRecord;
    return 0;
  }
  // Operation 16: the refresh after the base refresh.
  virtual void Refresh() {}
  // Operation 18: the descriptor record changed.
  virtual void OnDescriptorChanged() {}
  // Operations 17 and 19: the decoded blocks were rebuilt.
  virtual void OnDecodedBlocksBuilt() {}
  // Operation 2 of each input, timed: the ticks of one pass, also stored.
  uint64_t TimeInputPass();

  // The system's data blocks, each sized and built by the engine side (null while absent).
  bool BuildWorkBlock(const void* dataDescriptor);
  // Entry point for the system data-block builders, which the engine side does not install: no part of game
  // calls it.
  bool BuildParameterBlock();
  // The decoded current block and, when it is missing, the decoded previous one; then operations
  // 19 and 17.
  // Entry point for the system data-block builders, which the engine side does not install: no part of game
  // calls it.
  bool BuildDecodedBlocks(const void* current, const void* previous);
  // With parameter 8: the optional sections the data carries (section k present: sectionData[k]).
  void BuildOptionalSections(const void* const (&sectionData)[2]);
  void FreeDataBlocks();
  // Copies caller data into visibility slot i (null: back to the default block of operation 5).
  bool SetVisibilityData(int32_t slot, const void* source) {
    return GiSetVisibilityData(visibility, slot, data, source, DefaultVisibilityBlock());
  }
  bool SetVisibilityDirection(int32_t slot, const float (&direction)[4]) {
    return GiSetVisibilityDirection(visibility, slot, data, direction, false);
  }
  // Operation 5: the block a slot without data of its own reads.
  virtual void* DefaultVisibilityBlock() { return nullptr; }
  // Stores a new 34-byte descriptor record; operation 18 when it differs.
  // Entry point for callers replacing a system's descriptor record: no part of game calls it.
  bool SetDescriptorRecord(const uint8_t (&record)[kGiDescriptorRecordBytes]);
  // Grows the scratch buffer to at least bytes (its old contents are not kept).
  bool EnsureScratch(uint32_t bytes);

  // Operation 21: the key, the precomputed data record and its size in bytes.
  void SetData(const GiHashKey& newKey, const void* newData, int32_t count) override;
  // Reset(false): inputs and blocks given up, the system ready to be re-keyed.
  void Clear() override { Reset(false); }

  const void* data = nullptr;          // precomputed data record
  uint32_t dataBytes = 0;
  const void* secondRecord = nullptr;
  void* compiledData = nullptr;
  // The set whose buffers hold what the system gives out besides its textures (its owner's; null
  // when it has none): the point query reads its group light.
  GiOutputSet* outputSet = nullptr;
  float scale = 1.0f;                   // the scheduler's system scale
  // Per light of the scheduler's first list: a value, a zero record, -1 and a zero byte; per light of
  // the second list a zero value.
  GiWordArray lightValues;
  GiVector<GiLightRecord> lightRecords;
  GiWordArray lightMarks;
  GiByteVector lightBytes;
  GiWordArray secondLightValues;
  // One buffer per table-5 light, then one per table-6 light (null where none was made).
  GiVector<void*> lightBuffers;
  uint32_t lightMask = 0xFFFFFFFFu;
  // What table-3 objects bound to this system copy as their per-position word.
  uint32_t cacheFlagWord = 0;
  // The system's direct light and composition, as the engine side sets them up (null: none).
  GiObjectLighting* lighting = nullptr;
  void* workBlock = nullptr;
  void* parameterBlock = nullptr;
  void* decodedBlocks[2] = {};
  void* optionalSections[2] = {};
  GiVisibilitySlot visibility[kGiVisibilitySlots];
  GiKeyedSubObjects subObjects;
  uint8_t descriptorRecord[kGiDescriptorRecordBytes] = {};
  void* scratchBuffer = nullptr;
  uint32_t scratchBytes = 0;
  uint64_t passTicks = 0;
  // Owned blocks the engine side builds for the data record (null while absent): the extra block
  // and the cache, with the value the cache was last updated with.
  void* extraBlock = nullptr;
  void* cache = nullptr;
  float cacheValue = 0.0f;
  // Set by the cache setters for the next update: the cache was reset, it holds a new value (the
  // two dirty bytes) or it is to be refreshed.
  uint8_t cacheUpdated = 0;
  uint8_t cacheDirty = 0;
  uint8_t valuesDirty = 0;
};

constexpr int kGiMaxVolumeSources = 4;

class GiRuntimeVolume : public GiVolume {
 public:
  GiRuntimeVolume();
  void Release() override;

  int32_t one = 1;
  // The systems the volume reads, by key; resolved into sourceSystems when they are present.
  GiHashKey sourceKeys[kGiMaxVolumeSources];
  GiSystem* sourceSystems[kGiMaxVolumeSources] = {};
  int32_t sourceCount = 0;
  ~GiRuntimeVolume() override;
  // The per-texel arrays: max(texel counts) zeroed words, the cell offsets, the index list 0, 1, ...
  bool AllocateTexelArrays();

  int32_t texelCounts[2] = {};
  int32_t cellCount = 0;
  uint8_t packedLayout = 0;
  uint32_t cellBase = 0;
  uint32_t* texelWords = nullptr;   // counted arrays
  uint32_t* cellOffsets = nullptr;
  uint32_t* cellIndices = nullptr;
};

constexpr int kGiMaxTable3References = 4;

struct GiTable3OutputDescription {
  int32_t counts[2];
  int32_t elementCount;
};

// Makes a table-3 object's output (operation 3).
class GiTable3OutputFactory {
 public:
  virtual ~GiTable3OutputFactory() = default;
  virtual GiRuntimeObject* CreateOutput(int32_t elementCount, uint32_t surfaceFormat) = 0;
};

class GiRuntimeTable3Object : public GiTable3Object {
 public:
  GiRuntimeTable3Object();
  void Release() override;

  ~GiRuntimeTable3Object() override;
  // Detached: flag bit 1, no key reference, busy 0, operation 8.
  void Detach();
  virtual void OnDetached() {}  // operation 8
  // Releases the previous data object unless it is the same one.
  void SetDataObject(GiRuntimeObject* object);
  bool IsIdle() const { return refresh == 0 && busy == 0; }
  // A non-zero value also tells the bound data's descriptor that new contents are coming.
  // Entry point for the runtime's table-3 object path: game's table-3 objects (the cube maps) are never
  // refreshed from bound data, so no part of game calls it.
  void SetRefresh(uint8_t value);
  // The output the description asks for: false without a description; true at once when neither
  // count is positive; else, with a factory and no data object yet, the factory's object of the
  // description's element count in the format's surface format (role 0).
  bool CreateOutput(GiTable3OutputFactory* factory, uint32_t format);
  const GiTable3OutputDescription* outputDescription = nullptr;

  GiHashKey key;
  GiHashKey referenceKeys[kGiMaxTable3References];
  GiSystem* references[kGiMaxTable3References] = {};
  uint32_t referenceIds[kGiMaxTable3References] = {};
  int32_t referenceCount = 0;
  uint8_t added = 0;
  uint8_t hasKeyReference = 1;
  int32_t busy = 0;
  GiRuntimeObject* dataObject = nullptr;
  const void* data = nullptr;
  void* compiledData = nullptr;
  void* extraBlock = nullptr;
  // Counted arrays of the reference count (zeroed when the object carries references).
  uint32_t* referenceWords[2] = {};
  // The secondary references: keys, the resolved systems and their output ids.
  GiHashKey secondaryKeys[kGiMaxTable3References];
  int32_t secondaryCount = 0;
  GiVector<GiSystem*> secondarySystems;
  GiWordArray secondaryIds;
  GiWordArray secondaryPairs;
  GiWordArray lightValues;
  GiVector<GiLightRecord> lightRecords;
  GiWordArray lightMarks;
  GiByteVector lightBytes;
  GiWordArray secondLightValues;
  GiVector<void*> lightBuffers;
  uint32_t lightMask = 0xFFFFFFFFu;
  // Parallel to secondarySystems: the binding record of a bound system's input, the record built
  // from a table-4 object of the key, and the bound system's cache flag word.
  GiVector<void*> bindingRecords;
  GiVector<void*> table4BindingRecords;
  GiWordArray bindingWords;
  void* sharedCache = nullptr;
  // Set for objects that take the runtime's direct-light path (null: the standard executor).
  GiObjectLighting* lighting = nullptr;
  // Set for a cube map: each update runs its sampling pass after the object's executor. The owner's.
  GiCubeMapPass* cubeMap = nullptr;
  GiKeyedSubObjects subObjects;
  GiVisibilitySlot visibility[kGiVisibilitySlots];
  bool SetVisibilityData(int32_t slot, const void* source) {
    return GiSetVisibilityData(visibility, slot, data, source, DefaultVisibilityBlock());
  }
  bool SetVisibilityDirection(int32_t slot, const float (&direction)[4]) {
    return GiSetVisibilityDirection(visibility, slot, data, direction, true);
  }
  virtual void* DefaultVisibilityBlock() { return nullptr; }
};

// Table-4 objects: inserted without a presence test.
class GiTable4Object : public GiRuntimeObject {
 public:
  void Release() override { GiDestroyAndFree(this); }
  // Operation 5: the sampling asked for finished.
  virtual void OnSampled(int32_t value) { (void)value; }
  GiHashKey key;
  uint8_t added = 0;
  // What a sampling request reads: the element array and its w x h x d count.
  void* elements = nullptr;
  int32_t size[3] = {};
  uint32_t sampleFlags = 0;
  uint8_t wantsCompletion = 0;
};

// Builds the request from the descriptors (or the listener, when set), runs the engine side's
// sampler, tells the object when it asked, and adds the sampler's count to *counter.
void RunGiVolumeSampling(GiTable4Object* object, const GiVolumeDescriptor* descriptors, int32_t descriptorCount,
                         const GiVolumeDescriptorListenerBase* listener, GiAtomicInt* counter);



// The caller's description of a grid.
struct GiCellGridDescription {
  GiHashKey key;
  float origin[4] = {};
  float extent[4] = {};
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
};

// A grid's 12-byte slot record.
struct GiGridSlotRecord {
  int32_t first;
  int32_t second;
  int32_t value;
};
static_assert(sizeof(GiGridSlotRecord) == 12, "slot records are 12 bytes");

constexpr int kGiSlotRecordsPerCell = 24;

// A grid cell: 48 bytes, 16-aligned.
struct alignas(16) GiGridCell {
  void* elements[kGiGridOutputSlots];  // per output slot, the cell's element (null without one)
  int32_t valid;
  int16_t elementCount;                // of slots 0 to 2
  int8_t slot3Count;
  uint8_t flag;
  GiGridSlotRecord* slotRecords;
};
static_assert(sizeof(GiGridCell) == 48, "cells are 48 bytes");

// Makes the object behind a grid output slot (operation 4): w x h x d elements of a format.
class GiGridOutputFactory {
 public:
  virtual ~GiGridOutputFactory() = default;
  virtual GiRuntimeObject* CreateGridOutput(int32_t width, int32_t height, int32_t depth, uint32_t format) = 0;
};

class GiRuntimeCellGrid : public GiCellGrid {
 public:
  // False (object left empty) when a block cannot be had or the dimensions are not positive.
  bool Build(const GiCellGridDescription& description);
  // Operation 2: description is a GiCellGridDescription; the element sizes become the slot counts.
  bool Initialize(const void* description, void* textureFactory, int32_t elementSize0, int32_t elementSize1,
                  uint8_t flag) override;
  ~GiRuntimeCellGrid() override;
  void Release() override;

  int32_t CellCount() const { return width * height * depth; }
  // Stores the counts and gives each slot an owned, zeroed block; then every cell records its
  // element addresses. Slot 3 exists only with a positive count. False when a block is refused.
  bool SetGridOutputs(int32_t count012, int32_t count3);
  // The same with the factory's objects in place of owned blocks (slot 3: format 8 when its count is
  // 1, else 1); a slot that has its object keeps it. The cells then count 4 elements per object slot.
  bool SetGridOutputs(GiGridOutputFactory* factory, int32_t count012, int32_t count3, bool useFactory);
  // Replaces a slot's object; the previous one is released.
  // Entry point for the runtime's grid path: no part of game makes a grid, so no part of game calls it.
  void SetSlotObject(int slot, GiRuntimeObject* object);
  // The element of a slot at (x, y, z); null when the slot has no block.
  float* GridElementAddress(int slot, int32_t x, int32_t y, int32_t z) const;
  const float* FirstCellElements(int slot) const override;
  int32_t FirstCellElementCount(int slot) const override;

  GiHashKey key;
  float origin[4] = {};
  float extent[4] = {};
  int32_t width = 0, height = 0, depth = 0;
  GiGridCell* cells = nullptr;
  GiGridSlotRecord* slotPool = nullptr;
  float* slotBlocks[kGiGridOutputSlots] = {};
  int32_t count012 = 0;
  int32_t count3 = 0;
};

// Four sub-objects with pending bytes, for one system's outputs.
class GiTextureGroup : public GiRuntimeObject {
 public:
  GiTextureGroup(const GiSystemOutputDescription& description, void* const (&textures)[kGiTextureGroupSlots],
                 uint32_t format, bool owning);
  void Release() override;
  // Bytes per texel of a group format: 8 for format 0, 4 for 2, 4, 5 and 6; 0 for any other.
  static int32_t BytesPerGroupTexel(uint32_t format);
  // Marks the slot pending and tells its data's descriptor that new contents are coming.
  // Entry point for the engine side of a texture group's pending slots: no part of game calls it.
  void SetPending(int slot);
  // Entry point for the engine side of a texture group's pending slots: no part of game calls it.
  bool AnyPending() const;
  // Refreshes the descriptor of every pending slot's data (operation 7) and clears the bytes; true
  // when any was set.
  // Entry point for the engine side of a texture group's pending slots: no part of game calls it.
  bool CommitPending();
  // Operation 4: the engine data behind a slot (its textures are the engine's; null by default, so
  // the runtime's own group only keeps the bytes).
  virtual GiDataObject* SlotData(int slot, int flag) {
    (void)slot;
    (void)flag;
    return nullptr;
  }

  GiSystemOutputDescription description;
  void* slots[kGiTextureGroupSlots] = {};
  uint8_t pending[kGiTextureGroupSlots] = {};
  uint32_t format = 0;
  uint8_t owning = 0;
  int32_t sizes[6] = {};
};

// 6 faces of s x s texels of four floats.
class GiCubeTexelBuffer : public GiRuntimeObject {
 public:
  // False when the texels cannot be had.
  bool Build(int32_t faceSize, int32_t value);
  ~GiCubeTexelBuffer() override;
  void Release() override;
  // Rebuilds the derived block from (face size, value) and applies it to the texels; false while the
  // engine side builds none.
  // Entry point for the cube texel buffer's derived-block builder, which the engine side does not install: no
  // part of game calls it.
  bool RebuildDerivedBlock();
  float* texels = nullptr;
  int32_t faceSize = 0;
  int32_t value = 0;
  void* derivedBlock = nullptr;
};

// Creates one of the runtime classes in a block of the runtime's allocator; null when refused.
GiRuntimeSystem* NewGiRuntimeSystem(uint32_t parameter);
GiRuntimeVolume* NewGiRuntimeVolume();
GiRuntimeTable3Object* NewGiRuntimeTable3Object();
GiRuntimeCellGrid* NewGiRuntimeCellGrid();
GiTextureGroup* NewGiTextureGroup(const GiSystemOutputDescription& description,
                                  void* const (&textures)[kGiTextureGroupSlots], uint32_t format, bool owning);
GiCubeTexelBuffer* NewGiCubeTexelBuffer(int32_t faceSize, int32_t value);

// Record arrays with a counted-array header: n cell records of 48 bytes (zero addresses, valid 1,
// counts 16 and 4, byte 1) and n 12-byte records of {0, 0, -1}; null when refused.
GiGridCell* GiAllocateCellRecords(uint32_t n);
GiGridSlotRecord* GiAllocateScheduleRecords(uint32_t n);
// Exactly n elements of 208 bytes (16-aligned) or 8 bytes (4-aligned); a refusal is reported with
// the byte count and n (severity 16) and leaves the vector empty.
struct alignas(16) GiRecord208 {
  uint8_t bytes[208];
};
struct GiRecord8 {
  uint32_t words[2];
};
bool GiAllocateExactRecords(GiVector<GiRecord208>& records, int32_t n);
bool GiAllocateExactRecords(GiVector<GiRecord8>& records, int32_t n);
