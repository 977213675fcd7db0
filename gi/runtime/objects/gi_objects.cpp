/*
 * Builds, refills and tears down the runtime's systems, volumes, table-3 objects, cell grids,
 * texture groups and cube buffers. The factories construct them in blocks from GiAllocate, and
 * Release destroys the object and returns its block, so neither new nor delete is used on them
 * directly. The system's block builders free the old block first, ask the engine services for a
 * size or a finished block, and leave a null pointer when that fails. Order matters: SetData comes
 * before the parameter block, a grid's Build before its outputs, and a texture group's SetPending
 * before CommitPending.
 */
#include "gi/runtime/objects/gi_objects.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/lights/gi_light_records.h"
#include "gi/runtime/manager/gi_manager.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

// Fills the key with 0xFF bytes, so a key that was not assigned yet differs from an all-zero one.
// The constructors of systems, volumes and table-3 objects start from it.
GiHashKey GiUnsetKey() {
  GiHashKey key;
  std::memset(key.bytes, 0xFF, sizeof key.bytes);
  return key;
}

namespace {

// Constructs a T in a block from GiAllocate and gives null when the block is refused, so the
// constructor does not run on missing memory. The line is passed in by the factory, which makes
// the allocation carry the factory's line instead of this template's.
template <typename T, typename... Args>
T* NewInGiBlock(int32_t line, Args&&... args) {
  // Alignment is raised to at least 16: a type that needs 8 gets 16, one that needs 32 keeps 32.
  void* block = GiAllocate(sizeof(T), alignof(T) < 16 ? 16 : alignof(T), __FILE__, line, "GiObjects::New");
  if (block == nullptr) return nullptr;
  return new (block) T(static_cast<Args&&>(args)...);
}

}  // namespace

// Systems.

GiRuntimeSystem::GiRuntimeSystem(uint32_t parameterValue) : parameter(parameterValue) {
  key = GiUnsetKey();
  secondKey = GiUnsetKey();
  flags = kGiObjectFlagFresh;
  // Failures are reported by the vectors, which stay empty.
  lightValues.Allocate(kGiVectorInitialCapacity);
  lightRecords.Allocate(kGiVectorInitialCapacity);
  lightMarks.Allocate(kGiVectorInitialCapacity);
  lightBytes.Init(kGiVectorInitialCapacity);
}

// Inputs go first, because ReleaseInputs still reads the input list and the ownership flag. The
// systems in inputSystems are linked from elsewhere: the list is dropped without releasing them.
GiRuntimeSystem::~GiRuntimeSystem() {
  ReleaseInputs();
  inputSystems.Release();
  FreeDataBlocks();
  for (int32_t i = 0; i < kGiVisibilitySlots; ++i) SetVisibilityData(i, nullptr);
  subObjects.Release(false);
  GiFree(scratchBuffer, __FILE__, __LINE__, "~GiRuntimeSystem");
  GiFree(compiledData, __FILE__, __LINE__, "~GiRuntimeSystem");
  GiFree(extraBlock, __FILE__, __LINE__, "~GiRuntimeSystem");
  GiFree(cache, __FILE__, __LINE__, "~GiRuntimeSystem");
  lightValues.Release();
  lightRecords.Release();
  lightMarks.Release();
  lightBytes.Release();
  secondLightValues.Release();
  // The list holds raw blocks, so they are freed one by one before the list that names them goes.
  for (void* buffer : GiSpan(lightBuffers)) GiFree(buffer, __FILE__, __LINE__, "~GiRuntimeSystem");
  lightBuffers.Release();
}

void GiRuntimeSystem::Release() { GiDestroyAndFree(this); }

// Keeps the pointer, not the bytes: the destructor does not free it, so the data has to outlive
// its use here. A negative count is stored as 0 bytes.
void GiRuntimeSystem::SetData(const GiHashKey& newKey, const void* newData, int32_t count) {
  key = newKey;
  data = newData;
  dataBytes = count > 0 ? static_cast<uint32_t>(count) : 0;
}

// Installs a new input list sorted by address and marks the inputs that the old list did not hold.
// All checks run before the first write, so a refused call leaves the old list as it was.
// OnInputsChanged runs when the list was empty or the current input is another one; exchanging
// only other inputs does not trigger it.
bool GiRuntimeSystem::SetInputs(GiSystemInput* const* newInputs, int32_t count, int32_t currentPosition) {
  if (ownsInputs != 0) {
    GiReport(8, "GI system: the inputs of a system that made its own input cannot be replaced");
    return false;
  }
  if (count <= 0 || newInputs == nullptr) {
    GiReport(8, "GI system: no inputs given");
    return false;
  }
  if (count > kGiMaxSystemInputs) {
    GiReport(8, "GI system: %d inputs given, at most %d are kept", count, kGiMaxSystemInputs);
    return false;
  }
  if (currentPosition < 0 || currentPosition >= count) {
    GiReport(8, "GI system: current input %d is not one of the %d inputs", currentPosition, count);
    return false;
  }
  GiSystemInput* const newCurrent = newInputs[currentPosition];
  // Has to be decided here, while inputs and currentInput still describe the old list; after the
  // swap below CurrentInput would answer for the new one.
  const bool changed = inputCount == 0 || newCurrent != CurrentInput();
  for (int32_t i = 0; i < count; ++i) scratch[i] = newInputs[i];
  std::sort(scratch, scratch + count, [](const GiSystemInput* a, const GiSystemInput* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  });
  // Both lists ascend: the search in the old one resumes after the last match.
  int32_t oldPosition = 0;
  int32_t newCurrentIndex = -1;
  for (int32_t i = 0; i < count; ++i) {
    GiSystemInput* input = scratch[i];
    int32_t probe = oldPosition;
    while (probe < inputCount && reinterpret_cast<uintptr_t>(inputs[probe]) < reinterpret_cast<uintptr_t>(input)) {
      ++probe;
    }
    // An input found in the old list keeps its revision. One that was not there starts at revision
    // 0 and is flagged as new. Old list {A, C}, new list {A, B, C}: A matches, B stops at C
    // without a match and is marked, and C is then still found, because a miss does not move
    // oldPosition.
    if (probe < inputCount && inputs[probe] == input) {
      oldPosition = probe + 1;
    } else if (input != nullptr) {
      input->revision = 0;
      input->isNewInput = 1;
    }
    // The caller's position refers to the unsorted list, so the index is found again by pointer.
    // Addresses {0x300, 0x100, 0x200} with position 0 sort to {0x100, 0x200, 0x300}, and the
    // current input becomes index 2.
    if (input == newCurrent) newCurrentIndex = i;
  }
  // The lists trade places instead of being copied over, so scratch ends up holding the previous
  // inputs.
  for (int32_t i = 0; i < kGiMaxSystemInputs; ++i) {
    GiSystemInput* swap = inputs[i];
    inputs[i] = scratch[i];
    scratch[i] = swap;
  }
  // Entries past count came from older contents of scratch and would otherwise stay as stale
  // pointers.
  for (int32_t i = count; i < kGiMaxSystemInputs; ++i) inputs[i] = nullptr;
  inputCount = count;
  currentInput = newCurrentIndex;
  if (changed) OnInputsChanged();
  return true;
}

// Detaches the inputs and returns the system to having none. ReleaseInput is called just for
// inputs the system made itself; those given through SetInputs stay with their giver.
void GiRuntimeSystem::ReleaseInputs() {
  for (int32_t i = 0; i < inputCount && i < kGiMaxSystemInputs; ++i) {
    if (inputs[i] == nullptr) continue;
    // Detach comes before ReleaseInput, since the input may be gone after the latter.
    inputs[i]->Detach();
    if (ownsInputs != 0) inputs[i]->ReleaseInput();
  }
  for (GiSystemInput*& input : inputs) input = nullptr;
  inputCount = 0;
  currentInput = 0;
  // Clearing ownership lets SetInputs accept a list again; it refuses while the flag is set.
  ownsInputs = 0;
  flags |= kGiObjectFlagReleased;
}

// Volumes and table-3 objects.

GiRuntimeVolume::GiRuntimeVolume() {
  key = GiUnsetKey();
  coefficients = 4;
}

void GiRuntimeVolume::Release() { GiDestroyAndFree(this); }

// These arrays come from GiAllocateCountedArray and go back through its own counterpart, not
// through GiFree.
GiRuntimeVolume::~GiRuntimeVolume() {
  GiFreeCountedArray(texelWords, __FILE__, __LINE__, "~GiRuntimeVolume");
  GiFreeCountedArray(cellOffsets, __FILE__, __LINE__, "~GiRuntimeVolume");
  GiFreeCountedArray(cellIndices, __FILE__, __LINE__, "~GiRuntimeVolume");
}

// Makes one zeroed word per texel, for the larger of the two texel counts, and an offset and an
// index per cell. A count of zero leaves the matching pointers null and is not a failure. When a
// block is refused, the arrays already made stay in their members, for the next call or the
// destructor to free.
bool GiRuntimeVolume::AllocateTexelArrays() {
  const int32_t texels = std::max(texelCounts[0], texelCounts[1]);
  if (texels < 0 || cellCount < 0) {
    GiReport(16, "GI volume: %d texels and %d cells cannot be laid out", texels, cellCount);
    return false;
  }
  GiFreeCountedArray(texelWords, __FILE__, __LINE__, "GiRuntimeVolume");
  GiFreeCountedArray(cellOffsets, __FILE__, __LINE__, "GiRuntimeVolume");
  GiFreeCountedArray(cellIndices, __FILE__, __LINE__, "GiRuntimeVolume");
  // Nulled at once, because an early return below would otherwise leave freed addresses for the
  // destructor to free again.
  texelWords = cellOffsets = cellIndices = nullptr;
  if (texels > 0) {
    texelWords = static_cast<uint32_t*>(GiAllocateCountedArray(uint32_t(texels), 4, 4, __FILE__, __LINE__, "texels"));
    if (texelWords == nullptr) return false;
  }
  if (cellCount > 0) {
    cellOffsets = static_cast<uint32_t*>(GiAllocateCountedArray(uint32_t(cellCount), 4, 4, __FILE__, __LINE__, "cells"));
    cellIndices = static_cast<uint32_t*>(GiAllocateCountedArray(uint32_t(cellCount), 4, 4, __FILE__, __LINE__, "index"));
    if (cellOffsets == nullptr || cellIndices == nullptr) return false;
  }
  if (texelWords != nullptr) std::memset(texelWords, 0, size_t(texels) * 4);
  // The packed layout steps by the stride; the other by four strides per cell.
  const uint32_t step = packedLayout != 0 ? uint32_t(stride) : 4u * uint32_t(stride);
  // With cellBase 100 and stride 4 the packed step is 4, so cell 2 starts at 108; in the other
  // layout the step is 16 and it starts at 132. The indices start out as the identity, cell i at
  // i.
  for (int32_t i = 0; i < cellCount; ++i) {
    cellOffsets[i] = cellBase + uint32_t(i) * step;
    cellIndices[i] = uint32_t(i);
  }
  return true;
}

GiRuntimeTable3Object::GiRuntimeTable3Object() {
  key = GiUnsetKey();
  word = 1;
  lightBytes.Init(kGiVectorInitialCapacity);
  lightValues.Allocate(kGiVectorInitialCapacity);
  lightRecords.Allocate(kGiVectorInitialCapacity);
  lightMarks.Allocate(kGiVectorInitialCapacity);
  secondaryIds.Allocate(kGiVectorInitialCapacity);
  secondaryPairs.Allocate(kGiVectorInitialCapacity);
  secondLightValues.Allocate(kGiVectorInitialCapacity);
}

// Unlike secondarySystems, whose entries belong to others and are just forgotten, the light
// buffers and both lists of binding records own their blocks, which are freed before the lists.
GiRuntimeTable3Object::~GiRuntimeTable3Object() {
  GiFree(compiledData, __FILE__, __LINE__, "~GiRuntimeTable3Object");
  GiFree(extraBlock, __FILE__, __LINE__, "~GiRuntimeTable3Object");
  for (uint32_t*& words : referenceWords) {
    GiFreeCountedArray(words, __FILE__, __LINE__, "~GiRuntimeTable3Object");
    words = nullptr;
  }
  subObjects.Release(true);
  for (int32_t i = 0; i < kGiVisibilitySlots; ++i) SetVisibilityData(i, nullptr);
  lightBytes.Release();
  lightValues.Release();
  lightRecords.Release();
  lightMarks.Release();
  secondarySystems.Release();
  secondaryIds.Release();
  secondaryPairs.Release();
  secondLightValues.Release();
  for (void* buffer : GiSpan(lightBuffers)) GiFree(buffer, __FILE__, __LINE__, "~GiRuntimeTable3Object");
  lightBuffers.Release();
  for (void* record : GiSpan(bindingRecords)) GiFree(record, __FILE__, __LINE__, "~GiRuntimeTable3Object");
  for (void* record : GiSpan(table4BindingRecords)) GiFree(record, __FILE__, __LINE__, "~GiRuntimeTable3Object");
  bindingRecords.Release();
  table4BindingRecords.Release();
  bindingWords.Release();
  GiFree(sharedCache, __FILE__, __LINE__, "~GiRuntimeTable3Object");
  // The object holds its data object until here or until SetDataObject replaces it, so this is the
  // last release on its behalf.
  if (dataObject != nullptr) dataObject->Release();
}

void GiRuntimeTable3Object::Release() { GiDestroyAndFree(this); }

// Puts the object back to fresh, without a key reference and not busy, before OnDetached runs, so
// the hook sees the final state.
void GiRuntimeTable3Object::Detach() {
  flags |= kGiObjectFlagFresh;
  hasKeyReference = 0;
  busy = 0;
  OnDetached();
}

// A nonzero value also marks the bound data's descriptor pending, when there is one. Zero just
// stores the value and does not take back an earlier mark.
void GiRuntimeTable3Object::SetRefresh(uint8_t value) {
  refresh = value;
  if (value == 0 || boundData == nullptr) return;
  if (GiDataDescriptor* descriptor = boundData->Descriptor()) descriptor->MarkPending();
}

// True means there was a description, not that an output exists: with both counts at zero or
// below, without a factory, or when the factory gives null, the result is still true. An existing
// data object is kept, so repeated calls do not make a second one.
bool GiRuntimeTable3Object::CreateOutput(GiTable3OutputFactory* factory, uint32_t format) {
  if (outputDescription == nullptr) return false;
  if (outputDescription->counts[0] <= 0 && outputDescription->counts[1] <= 0) return true;
  if (factory != nullptr && dataObject == nullptr) {
    dataObject = factory->CreateOutput(outputDescription->elementCount, TexelFormatToSurfaceFormat(0, format));
  }
  return true;
}

// Takes over the caller's hold on the object and gives up the hold on the former one. The equality
// test matters: without it, setting the same object again would release it and then keep a pointer
// to it.
void GiRuntimeTable3Object::SetDataObject(GiRuntimeObject* object) {
  if (object == dataObject) return;
  if (dataObject != nullptr) dataObject->Release();
  dataObject = object;
}

// Grids.

bool GiRuntimeCellGrid::Build(const GiCellGridDescription& description) {
  key = description.key;
  std::memcpy(origin, description.origin, sizeof origin);
  std::memcpy(extent, description.extent, sizeof extent);
  width = description.width;
  height = description.height;
  depth = description.depth;
  // Computed in 64 bits so the limit test sees the real product: 2048 x 2048 x 2048 is 8589934592,
  // which would wrap to 0 in 32 bits.
  const int64_t cellCount = int64_t{width} * height * depth;
  if (width <= 0 || height <= 0 || depth <= 0 || cellCount * kGiSlotRecordsPerCell > 0x7FFFFFF) {
    GiReport(16, "GI grid: %d x %d x %d cells cannot be made", width, height, depth);
    width = height = depth = 0;
    return false;
  }
  cells = static_cast<GiGridCell*>(GiAllocateCountedArray(static_cast<uint32_t>(cellCount), sizeof(GiGridCell), 16,
                                                          __FILE__, __LINE__, "GiCellGrid::Build"));
  slotPool = static_cast<GiGridSlotRecord*>(
      GiAllocateCountedArray(static_cast<uint32_t>(cellCount * kGiSlotRecordsPerCell), sizeof(GiGridSlotRecord), 4,
                             __FILE__, __LINE__, "GiCellGrid::Build"));
  // The grid has both arrays or neither. On failure the sizes go to zero too, so CellCount-style
  // loops and bounds tests find an empty grid.
  if (cells == nullptr || slotPool == nullptr) {
    GiFreeCountedArray(cells, __FILE__, __LINE__, "GiCellGrid::Build");
    GiFreeCountedArray(slotPool, __FILE__, __LINE__, "GiCellGrid::Build");
    cells = nullptr;
    slotPool = nullptr;
    width = height = depth = 0;
    return false;
  }
  for (int64_t i = 0; i < cellCount * kGiSlotRecordsPerCell; ++i) slotPool[i] = {-1, -1, 0};
  for (int64_t i = 0; i < cellCount; ++i) {
    GiGridCell& cell = cells[i];
    for (void*& element : cell.elements) element = nullptr;
    // Starting values for a cell without outputs: the element pointers are null, and
    // SetGridOutputs later replaces both counts with the real ones.
    cell.valid = 1;
    cell.elementCount = 16;
    cell.slot3Count = 4;
    cell.flag = 1;
    // Cells share one pool: cell i owns the kGiSlotRecordsPerCell records from i *
    // kGiSlotRecordsPerCell on. They are not separate blocks, so the destructor frees the pool
    // once.
    cell.slotRecords = slotPool + i * kGiSlotRecordsPerCell;
  }
  return true;
}

// Builds the grid and, when elementSize0 is positive, its memory outputs. With elementSize0 at
// zero or below the grid is complete without outputs and the result is true; a negative
// elementSize1 counts as zero, which leaves slot 3 without a block.
bool GiRuntimeCellGrid::Initialize(const void* description, void* textureFactory, int32_t elementSize0,
                                   int32_t elementSize1, uint8_t flag) {
  (void)textureFactory;
  (void)flag;
  if (description == nullptr || !Build(*static_cast<const GiCellGridDescription*>(description))) return false;
  return elementSize0 <= 0 || SetGridOutputs(elementSize0, elementSize1 > 0 ? elementSize1 : 0);
}

// A slot can hold an output object, a float block or both, so the two are given up independently.
// The slot pool and the cells have the counted form.
GiRuntimeCellGrid::~GiRuntimeCellGrid() {
  for (int slot = 0; slot < kGiGridOutputSlots; ++slot) {
    if (outputSlots[slot] != nullptr) outputSlots[slot]->Release();
    outputSlots[slot] = nullptr;
    GiFree(slotBlocks[slot], __FILE__, __LINE__, "GiCellGrid::~GiCellGrid");
    slotBlocks[slot] = nullptr;
  }
  GiFreeCountedArray(slotPool, __FILE__, __LINE__, "GiCellGrid::~GiCellGrid");
  GiFreeCountedArray(cells, __FILE__, __LINE__, "GiCellGrid::~GiCellGrid");
}

void GiRuntimeCellGrid::Release() { GiDestroyAndFree(this); }

// Same ownership rule as SetDataObject: the grid releases the former object and keeps the new one.
// An invalid slot is ignored, and ownership then stays with the caller.
void GiRuntimeCellGrid::SetSlotObject(int slot, GiRuntimeObject* object) {
  if (slot < 0 || slot >= kGiGridOutputSlots || outputSlots[slot] == object) return;
  if (outputSlots[slot] != nullptr) outputSlots[slot]->Release();
  outputSlots[slot] = object;
}

// Lets the factory create the slots' outputs; without a factory, or when told not to use it, the
// overload that keeps the values in memory does the work. Slots that already have an output are
// left alone, so a later call tries just the missing ones. A refused output does not stop the
// loop: the other slots and the cells are still set up, and the result is false.
bool GiRuntimeCellGrid::SetGridOutputs(GiGridOutputFactory* factory, int32_t newCount012, int32_t newCount3,
                                       bool useFactory) {
  if (factory == nullptr || !useFactory) return SetGridOutputs(newCount012, newCount3);
  if (cells == nullptr || newCount012 < 0 || newCount3 < 0) return false;
  count012 = newCount012;
  count3 = newCount3;
  bool complete = true;
  for (int slot = 0; slot < kGiGridOutputSlots; ++slot) {
    if (slot == 3 && count3 <= 0) continue;
    if (outputSlots[slot] != nullptr) continue;
    // Slot 3 asks for format 8 when it holds a single element per cell; in the other cases the
    // format is 1.
    const uint32_t format = slot == 3 && count3 == 1 ? 8 : 1;
    outputSlots[slot] = factory->CreateGridOutput(width, height, depth, format);
    complete = complete && outputSlots[slot] != nullptr;
  }
  for (int32_t i = 0; i < CellCount(); ++i) {
    GiGridCell& cell = cells[i];
    // Factory outputs have no per-cell address to point at, so the cells' element pointers are
    // cleared.
    for (void*& element : cell.elements) element = nullptr;
    cell.valid = 1;
    // With a factory output in slot 0 a cell counts 4 elements, whatever count was asked for.
    cell.elementCount = static_cast<int16_t>(outputSlots[0] != nullptr ? 4 : count012);
    cell.slot3Count = static_cast<int8_t>(count3);
  }
  return complete;
}

// Gives slots 0 to 2 a zeroed block of count012 floats per cell and slot 3 one of count3, then
// points the cells into them. Build must have succeeded first. When a block is refused, the blocks
// made so far stay with the grid and the cells are not touched.
bool GiRuntimeCellGrid::SetGridOutputs(int32_t newCount012, int32_t newCount3) {
  if (cells == nullptr || newCount012 < 0 || newCount3 < 0) return false;
  count012 = newCount012;
  count3 = newCount3;
  for (int slot = 0; slot < kGiGridOutputSlots; ++slot) {
    const int32_t count = slot < 3 ? count012 : count3;
    if (slotBlocks[slot] != nullptr || count <= 0) continue;
    // Starting from a 64-bit count keeps the product from wrapping at 32 bits before it is
    // compared with the block limit. A 4 x 3 x 2 grid with 16 elements takes 16 * 4 * 24 = 1536
    // bytes.
    const uint64_t bytes = uint64_t(count) * 4 * width * height * depth;
    void* block = bytes <= kGiMaxBlockBytes ? GiAllocate(static_cast<uint32_t>(bytes), 16, __FILE__, __LINE__,
                                                         "GiCellGrid::SetGridOutputs")
                                            : nullptr;
    if (block == nullptr) {
      GiReport(16, "GI grid: output slot %d of %llu bytes cannot be had", slot, static_cast<unsigned long long>(bytes));
      return false;
    }
    std::memset(block, 0, bytes);
    slotBlocks[slot] = static_cast<float*>(block);
  }
  for (int32_t z = 0; z < depth; ++z) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        GiGridCell& cell = cells[(z * height + y) * width + x];
        for (int slot = 0; slot < kGiGridOutputSlots; ++slot) {
          const int32_t count = slot < 3 ? count012 : count3;
          // Cells run along x first, then y, then z. In a 4 x 3 x 2 grid, cell (1, 2, 1) has index
          // (1 * 3 + 2) * 4 + 1 = 21, and with 16 elements its values start at float 336.
          // GridElementAddress computes the same address, so the two must change together.
          cell.elements[slot] =
              slotBlocks[slot] == nullptr ? nullptr : slotBlocks[slot] + ((int64_t(z) * height + y) * width + x) * count;
        }
        cell.valid = 1;
        cell.elementCount = static_cast<int16_t>(count012);
        cell.slot3Count = static_cast<int8_t>(count3);
      }
    }
  }
  return true;
}

// Null for an unknown slot, a position outside the grid or a slot without a memory block. A slot
// that has just a factory output therefore has no address here.
float* GiRuntimeCellGrid::GridElementAddress(int slot, int32_t x, int32_t y, int32_t z) const {
  if (slot < 0 || slot >= kGiGridOutputSlots || slotBlocks[slot] == nullptr) return nullptr;
  if (x < 0 || y < 0 || z < 0 || x >= width || y >= height || z >= depth) return nullptr;
  const int32_t count = slot < 3 ? count012 : count3;
  return slotBlocks[slot] + ((int64_t(z) * height + y) * width + x) * count;
}

const float* GiRuntimeCellGrid::FirstCellElements(int slot) const { return GridElementAddress(slot, 0, 0, 0); }

int32_t GiRuntimeCellGrid::FirstCellElementCount(int slot) const {
  // The address test stands for "has values in memory": without a block the answer is 0, even if
  // count012 or count3 is set.
  if (GridElementAddress(slot, 0, 0, 0) == nullptr) return 0;
  return slot < 3 ? count012 : count3;
}

// Texture groups.

GiTextureGroup::GiTextureGroup(const GiSystemOutputDescription& describedOutputs,
                               void* const (&textures)[kGiTextureGroupSlots], uint32_t texelFormat, bool owns)
    : description(describedOutputs), format(texelFormat), owning(owns ? 1 : 0) {
  for (int i = 0; i < kGiTextureGroupSlots; ++i) slots[i] = textures[i];
  const int32_t bytes = BytesPerGroupTexel(format);
  if (bytes > 0) {
    // The first size is the width in bytes, the second the width in texels. Format 0 at width 256
    // gives 2048 and 256. A format without a known texel size leaves both unset here.
    sizes[0] = description.width * bytes;
    sizes[1] = description.width;
  }
}

// An owning group releases its textures along with itself; another one leaves them to their owner.
// The group must not be touched after this call.
void GiTextureGroup::Release() {
  if (owning != 0) {
    for (void*& slot : slots) {
      if (slot != nullptr) static_cast<GiRuntimeObject*>(slot)->Release();
      slot = nullptr;
    }
  }
  GiDestroyAndFree(this);
}

// Zero means the format cannot be used for a group, and NewGiTextureGroup refuses on that answer.
// A format added here becomes accepted there as well.
int32_t GiTextureGroup::BytesPerGroupTexel(uint32_t format) {
  switch (format) {
    case 0: return 8;
    case 2: case 4: case 5: case 6: return 4;
    default: return 0;
  }
}

bool GiTextureGroup::AnyPending() const {
  for (uint8_t p : pending) {
    if (p != 0) return true;
  }
  return false;
}

// First half of a two-step update: raises the slot's flag and marks the descriptor of its data
// object 0. The flag is set even when the slot has no data, so CommitPending still counts it.
void GiTextureGroup::SetPending(int slot) {
  if (slot < 0 || slot >= kGiTextureGroupSlots) return;
  pending[slot] = 1;
  GiDataObject* data = SlotData(slot, 0);
  GiDataDescriptor* descriptor = data != nullptr ? data->Descriptor() : nullptr;
  if (descriptor != nullptr) descriptor->MarkPending();
}

// Second half: refreshes the descriptor of data object 1, not 0, for the slots flagged since the
// last commit, and clears their flags. The result tells whether anything was flagged, so a second
// call in a row gives false.
bool GiTextureGroup::CommitPending() {
  bool any = false;
  for (int slot = 0; slot < kGiTextureGroupSlots; ++slot) {
    if (pending[slot] == 0) continue;
    any = true;
    GiDataObject* data = SlotData(slot, 1);
    GiDataDescriptor* descriptor = data != nullptr ? data->Descriptor() : nullptr;
    if (descriptor != nullptr) descriptor->Refresh();
    pending[slot] = 0;
  }
  return any;
}

// Cube texel buffers.

bool GiCubeTexelBuffer::Build(int32_t size, int32_t secondValue) {
  // Six square faces of 16 bytes per texel: face size 16 gives 1536 texels and 24576 bytes. The
  // limit lets 4729 through and refuses 4730.
  const uint64_t count = uint64_t(6) * uint64_t(size > 0 ? size : 0) * uint64_t(size > 0 ? size : 0);
  if (size <= 0 || count * 16 > 0x7FFFFFFF) {
    GiReport(16, "GI cube buffer: face size %d cannot be made", size);
    return false;
  }
  texels = static_cast<float*>(GiAllocateCountedArray(static_cast<uint32_t>(count), 16, 16, __FILE__, __LINE__,
                                                      "GiCubeTexelBuffer::Build"));
  if (texels == nullptr) return false;
  std::memset(texels, 0, count * 16);
  // Stored after the allocation succeeded, so a failed first Build does not leave a face size
  // without texels.
  faceSize = size;
  value = secondValue;
  return true;
}

GiCubeTexelBuffer::~GiCubeTexelBuffer() {
  GiFreeCountedArray(texels, __FILE__, __LINE__, "GiCubeTexelBuffer");
  GiFree(derivedBlock, __FILE__, __LINE__, "GiCubeTexelBuffer");
}

// Builds the block from the face size and the stored value, then hands it over together with the
// texels, so Build must have succeeded before. On failure the old block is already gone and the
// pointer is null.
bool GiCubeTexelBuffer::RebuildDerivedBlock() {
  GiFree(derivedBlock, __FILE__, __LINE__, "GiCubeTexelBuffer");
  const GiEngineServices& services = GiGetEngineServices();
  derivedBlock = GiBuildBlock(services.cubeDerivedBlock, &faceSize, value, __LINE__);
  if (derivedBlock == nullptr) return false;
  services.applyCubeDerivedBlock(derivedBlock, texels, faceSize);
  return true;
}

void GiCubeTexelBuffer::Release() { GiDestroyAndFree(this); }

// Factories.

GiRuntimeSystem* NewGiRuntimeSystem(uint32_t parameter) { return NewInGiBlock<GiRuntimeSystem>(__LINE__, parameter); }
GiRuntimeVolume* NewGiRuntimeVolume() { return NewInGiBlock<GiRuntimeVolume>(__LINE__); }
GiRuntimeTable3Object* NewGiRuntimeTable3Object() { return NewInGiBlock<GiRuntimeTable3Object>(__LINE__); }
GiRuntimeCellGrid* NewGiRuntimeCellGrid() { return NewInGiBlock<GiRuntimeCellGrid>(__LINE__); }

// Checks the format before allocating. A refused group does not take over the textures, even with
// owning set, so they remain the caller's to release.
GiTextureGroup* NewGiTextureGroup(const GiSystemOutputDescription& description,
                                  void* const (&textures)[kGiTextureGroupSlots], uint32_t format, bool owning) {
  if (GiTextureGroup::BytesPerGroupTexel(format) == 0) {
    GiReport(16, "GI texture group: texel format %u is not a group format", format);
    return nullptr;
  }
  return NewInGiBlock<GiTextureGroup>(__LINE__, description, textures, format, owning);
}

GiCubeTexelBuffer* NewGiCubeTexelBuffer(int32_t faceSize, int32_t value) {
  GiCubeTexelBuffer* buffer = NewInGiBlock<GiCubeTexelBuffer>(__LINE__);
  if (buffer != nullptr && !buffer->Build(faceSize, value)) {
    // Release, not GiFree, so that the destructor runs on the half-built buffer as well.
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

// The system's data blocks.

void GiRuntimeSystem::Reset(bool keepBlock) {
  // Returns the system to a state without inputs, data blocks, sub-objects and compiled data. The
  // cache, the scratch buffer, the visibility slots and the light lists are kept.
  ReleaseInputs();
  void* kept = keepBlock ? workBlock : nullptr;
  // FreeDataBlocks frees whatever workBlock points at, so the block to keep is lifted out first
  // and put back afterwards.
  if (keepBlock) workBlock = nullptr;
  FreeDataBlocks();
  workBlock = kept;
  subObjects.Release(false);
  GiFree(compiledData, __FILE__, __LINE__, "GiRuntimeSystem::Reset");
  compiledData = nullptr;
  OnDescriptorChanged();
}

// Measures one Query round over the inputs; the answers are dropped and just the elapsed ticks
// matter. passTicks reads 0 while the round runs.
uint64_t GiRuntimeSystem::TimeInputPass() {
  passTicks = 0;
  const uint64_t start = GiTimerTicks();
  for (int32_t i = 0; i < inputCount; ++i) {
    if (inputs[i] != nullptr) inputs[i]->Query(2, 0);
  }
  passTicks = GiTimerTicks() - start;
  return passTicks;
}

// Makes a zeroed block of the size the engine services name for this descriptor. A size of 0
// counts as failure, and the previous block is gone in that case too.
bool GiRuntimeSystem::BuildWorkBlock(const void* dataDescriptor) {
  GiFree(workBlock, __FILE__, __LINE__, "GiRuntimeSystem");
  workBlock = nullptr;
  const uint32_t bytes = GiGetEngineServices().systemWorkBlockBytes(dataDescriptor);
  if (bytes == 0) return false;
  workBlock = GiAllocate(bytes, 16, __FILE__, __LINE__, "GiRuntimeSystem::BuildWorkBlock");
  if (workBlock == nullptr) return false;
  std::memset(workBlock, 0, bytes);
  return true;
}

// Reads the pointer that SetData stored, so it has to run after SetData and while those bytes
// still exist.
bool GiRuntimeSystem::BuildParameterBlock() {
  GiFree(parameterBlock, __FILE__, __LINE__, "GiRuntimeSystem");
  parameterBlock = GiBuildBlock(GiGetEngineServices().systemParameterBlock, data, int32_t(parameter), __LINE__);
  return parameterBlock != nullptr;
}

// Decodes the current data and falls back to the previous data when that fails. At most one of the
// two blocks exists afterwards, and its index tells which data it came from. OnDecodedBlocksBuilt
// runs for either.
bool GiRuntimeSystem::BuildDecodedBlocks(const void* current, const void* previous) {
  const GiEngineServices& services = GiGetEngineServices();
  for (void*& block : decodedBlocks) {
    GiFree(block, __FILE__, __LINE__, "GiRuntimeSystem");
    block = nullptr;
  }
  decodedBlocks[0] = GiBuildBlock(services.systemDecodedBlock, current, 0, __LINE__);
  if (decodedBlocks[0] == nullptr && previous != nullptr) {
    decodedBlocks[1] = GiBuildBlock(services.systemDecodedBlock, previous, 1, __LINE__);
  }
  const bool built = decodedBlocks[0] != nullptr || decodedBlocks[1] != nullptr;
  if (built) OnDecodedBlocksBuilt();
  return built;
}

// The old sections are freed before the parameter is tested, so a system whose parameter is not 8
// ends up with none. The choice for the first section uses the current input at the time of the
// call; a later SetInputs does not revisit it.
void GiRuntimeSystem::BuildOptionalSections(const void* const (&sectionData)[2]) {
  const GiEngineServices& services = GiGetEngineServices();
  for (int k = 0; k < 2; ++k) {
    GiFree(optionalSections[k], __FILE__, __LINE__, "GiRuntimeSystem");
    optionalSections[k] = nullptr;
  }
  if (parameter != 8) return;
  // The first section only stands in for a missing current input.
  if (CurrentInput() == nullptr && sectionData[0] != nullptr) {
    optionalSections[0] = GiBuildBlock(services.systemOptionalSections[0], sectionData[0], 0, __LINE__);
  }
  if (sectionData[1] != nullptr) {
    optionalSections[1] = GiBuildBlock(services.systemOptionalSections[1], sectionData[1], 1, __LINE__);
  }
}

// Nulls the members through their addresses as it frees them, which lets Reset and the destructor
// both call it without freeing a block twice. A new block member of this kind belongs in the list.
void GiRuntimeSystem::FreeDataBlocks() {
  void** blocks[] = {&workBlock, &parameterBlock, &decodedBlocks[0], &decodedBlocks[1], &optionalSections[0],
                     &optionalSections[1]};
  for (void** block : blocks) {
    GiFree(*block, __FILE__, __LINE__, "GiRuntimeSystem::FreeDataBlocks");
    *block = nullptr;
  }
}

// Points a slot at a copy of the source, or at the default block when there is no source. The
// owned flag records which of the two it is: a copy is freed here, the default block is not.
bool GiSetVisibilityData(GiVisibilitySlot* slots, int32_t slot, const void* data, const void* source,
                         void* defaultBlock) {
  if (slot < 0 || slot >= kGiVisibilitySlots) return false;
  GiVisibilitySlot& target = slots[slot];
  if (source == nullptr) {
    if (target.owned != 0) GiFree(target.block, __FILE__, __LINE__, "GiSetVisibilityData");
    target.block = defaultBlock;
    target.owned = 0;
    return true;
  }
  const uint32_t bytes = GiGetEngineServices().visibilitySlotBytes(data, slot);
  if (bytes == 0) return false;
  // An unowned slot may still point at the default block, which must not be overwritten, so the
  // slot first gets a block of its own.
  if (target.owned == 0) {
    // The kernels read visibility two bytes at a time: the last sample's read may pass the data by one.
    target.block = GiAllocate(bytes + kGiVisibilityPadding, 16, __FILE__, __LINE__, "GiSetVisibilityData");
    if (target.block == nullptr) return false;
    target.owned = 1;
  }
  std::memcpy(target.block, source, bytes);
  // The padding is zeroed so that a read past the last sample gets a fixed value instead of
  // leftover memory.
  std::memset(static_cast<uint8_t*>(target.block) + bytes, 0, kGiVisibilityPadding);
  return true;
}

// Queries the cells for a direction and writes them into the slot's block. False also covers the
// ordinary case of an unchanged direction, so it does not by itself mean an error. Slots whose
// block belongs to the caller are not written.
bool GiSetVisibilityDirection(GiVisibilitySlot* slots, int32_t slot, const void* data, const float (&direction)[4],
                              bool bitForm) {
  if (slot < 0 || slot >= kGiVisibilitySlots) return false;
  GiVisibilitySlot& target = slots[slot];
  if (target.callerOwned != 0) return false;
  bool differs = false;
  for (int lane = 0; lane < 4; ++lane) differs = differs || direction[lane] != target.direction[lane];
  if (!differs || target.block == nullptr) return false;
  if (!GiGetEngineServices().queryDirectionCells(data, target.block, direction, bitForm)) return false;
  // Remembered after the query succeeded: if it fails, the old direction stays and the next call
  // with the same one tries again.
  std::memcpy(target.direction, direction, sizeof target.direction);
  return true;
}

bool GiRuntimeSystem::SetDescriptorRecord(const uint8_t (&record)[kGiDescriptorRecordBytes]) {
  if (std::memcmp(record, descriptorRecord, kGiDescriptorRecordBytes) == 0) return false;
  // Called before the copy, so the hook still finds the former record in descriptorRecord. Equal
  // bytes return earlier and do not call it.
  OnDescriptorChanged();
  std::memcpy(descriptorRecord, record, kGiDescriptorRecordBytes);
  return true;
}

// Grows the scratch buffer but does not shrink it: with 4096 bytes present, a request for 1024
// keeps the buffer and one for 8192 replaces it. The old contents are lost on replacement, and
// pointers into the buffer become invalid.
bool GiRuntimeSystem::EnsureScratch(uint32_t bytes) {
  if (scratchBuffer != nullptr && scratchBytes >= bytes) return true;
  GiFree(scratchBuffer, __FILE__, __LINE__, "GiRuntimeSystem::EnsureScratch");
  scratchBytes = 0;
  scratchBuffer = GiAllocate(bytes, 16, __FILE__, __LINE__, "GiRuntimeSystem::EnsureScratch");
  // The size is kept only with the block: a refused growth leaves no buffer claiming to be large.
  if (scratchBuffer == nullptr) return false;
  scratchBytes = bytes;
  return true;
}

// Keyed sub-objects.

void* GiKeyedSubObjects::FindOrBuild(uint32_t id, const void* data, bool table3) {
  // The two vectors run in parallel: the object of ids[i] is objects[i]. An id that is present
  // returns its object without looking at data, so new data for an old id needs Remove first. The
  // collection owns the result.
  for (uint32_t i = 0; i < ids.Size(); ++i) {
    if (ids.begin[i] == id) return objects.begin[i];
  }
  const GiEngineServices& services = GiGetEngineServices();
  void* built = GiBuildBlock(table3 ? services.table3KeyedSubObject : services.systemKeyedSubObject, data,
                             static_cast<int32_t>(id), __LINE__);
  if (built == nullptr) return nullptr;
  if (!ids.PushBack(id)) {
    GiFree(built, __FILE__, __LINE__, "GiKeyedSubObjects");
    return nullptr;
  }
  if (!objects.PushBack(built)) {
    // Takes back the id just added; otherwise the vectors would differ in length and that id would
    // find no object.
    --ids.end;
    GiFree(built, __FILE__, __LINE__, "GiKeyedSubObjects");
    return nullptr;
  }
  return built;
}

bool GiKeyedSubObjects::Remove(uint32_t id, bool) {
  for (uint32_t i = 0; i < ids.Size(); ++i) {
    if (ids.begin[i] != id) continue;
    GiFree(objects.begin[i], __FILE__, __LINE__, "GiKeyedSubObjects::Remove");
    // Closes the gap and keeps the order in both vectors. Removing id 9 from {7, 9, 4} moves one
    // entry and leaves {7, 4}; removing the last entry moves nothing.
    std::memmove(ids.begin + i, ids.begin + i + 1, (ids.Size() - i - 1) * sizeof(uint32_t));
    std::memmove(objects.begin + i, objects.begin + i + 1, (objects.Size() - i - 1) * sizeof(void*));
    --ids.end;
    --objects.end;
    return true;
  }
  return false;
}

void GiKeyedSubObjects::Release(bool) {
  // Frees the objects while the vector still lists them, then both vectors, so an empty collection
  // passes straight through.
  for (void** object = objects.begin; object != objects.end; ++object) {
    GiFree(*object, __FILE__, __LINE__, "GiKeyedSubObjects::Release");
  }
  objects.Release();
  ids.Release();
}

// Sampling and record arrays.

void RunGiVolumeSampling(GiTable4Object* object, const GiVolumeDescriptor* descriptors, int32_t descriptorCount,
                         const GiVolumeDescriptorListenerBase* listener, GiAtomicInt* counter) {
  if (object == nullptr) return;
  GiVolumeSampleRequest request{};
  // A listener takes the place of the descriptor array, so just one of the two is passed on; the
  // count goes along in both cases.
  request.descriptors = listener != nullptr ? nullptr : descriptors;
  request.listener = listener;
  request.descriptorCount = descriptorCount;
  request.elements = object->elements;
  request.elementCount = object->size[0] * object->size[1] * object->size[2];
  request.flags = object->sampleFlags;
  int32_t sampled = 0;
  GiGetEngineServices().sampleVolumeDescriptors(request, &sampled);
  // The completion call comes before the counter is raised, so whoever watches the counter sees
  // the total move after the object was told. The add is atomic, which lets several runs share one
  // counter.
  if (object->wantsCompletion != 0) object->OnSampled(1);
  if (counter != nullptr) GiAtomicAdd(counter, sampled);
}

// Makes loose cells with the same starting counts as GiRuntimeCellGrid::Build, but without a slot
// pool: slotRecords stays null until the caller supplies records.
GiGridCell* GiAllocateCellRecords(uint32_t n) {
  auto* cells = static_cast<GiGridCell*>(
      GiAllocateCountedArray(n, sizeof(GiGridCell), 16, __FILE__, __LINE__, "GiAllocateCellRecords"));
  if (cells == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    GiGridCell& cell = cells[i];
    std::memset(&cell, 0, sizeof cell);
    cell.valid = 1;
    cell.elementCount = 16;
    cell.slot3Count = 4;
    cell.flag = 1;
  }
  return cells;
}

GiGridSlotRecord* GiAllocateScheduleRecords(uint32_t n) {
  auto* records = static_cast<GiGridSlotRecord*>(
      GiAllocateCountedArray(n, sizeof(GiGridSlotRecord), 4, __FILE__, __LINE__, "GiAllocateScheduleRecords"));
  if (records == nullptr) return nullptr;
  // The starting values differ from the grid's pool: here the third field is -1 and the first two
  // are 0, there it is the other way round.
  for (uint32_t i = 0; i < n; ++i) records[i] = GiGridSlotRecord{0, 0, -1};
  return records;
}

namespace {

// Gives the vector room for exactly n records while it stays empty; callers append up to n without
// another allocation. The former contents are freed first, also when n is zero or negative, which
// succeeds with an empty vector. The byte count is 64-bit so the block limit is tested before it
// is narrowed.
template <typename T>
bool AllocateExact(GiVector<T>& records, int32_t n) {
  records.Release();
  if (n <= 0) return true;
  const uint64_t bytes = uint64_t(n) * sizeof(T);
  void* block = bytes <= kGiMaxBlockBytes ? GiAllocate(uint32_t(bytes), alignof(T) < 4 ? 4 : alignof(T), __FILE__,
                                                       __LINE__, "GiAllocateExactRecords")
                                          : nullptr;
  if (block == nullptr) {
    GiReport(16, "GI records: %llu bytes for %d records cannot be had", static_cast<unsigned long long>(bytes), n);
    return false;
  }
  // begin and end coincide because no record exists yet; the room shows in capacityEnd alone.
  records.begin = records.end = static_cast<T*>(block);
  records.capacityEnd = records.begin + n;
  return true;
}

}  // namespace

bool GiAllocateExactRecords(GiVector<GiRecord208>& records, int32_t n) { return AllocateExact(records, n); }
bool GiAllocateExactRecords(GiVector<GiRecord8>& records, int32_t n) { return AllocateExact(records, n); }
