// PerDrawValueSheet: the value sheet that draw loops fill between two draws and hand to the device
// right before the next one. Inserting a property into the middle of a category shifts every later
// name and entry, so new properties are queued instead: their value bytes are appended at once, their
// entries wait in the queue, and CommitPendingEntries moves all of them into place in one pass just
// before the sheet is written. Only floats, vectors and matrices are queued. The sheet always owns
// its arrays (it is never a view of a flat block). One thread uses it at a time.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/programs/shader_value_sheet.h"

struct QueuedSheetEntry {
  int32_t category;  // kSheetFloat, kSheetVector or kSheetMatrix
  int32_t name;
  uint32_t entry;  // packed as the sheet's entries; its value bytes are in the sheet already
};

class PerDrawValueSheet : public ShaderValueSheet {
 public:
  // An empty sheet and queue, both under the tag.
  void Construct(MemoryTag tag);
  void DestroyStorage();

  // The setters of the per-draw writer: an existing property (a committed or a queued one) is
  // overwritten, unless flags has kSheetSetAppend; a new one is appended and queued. kSheetSetColor
  // marks the entry as a colour, stored linear in linear projects. A refused value (the 20-bit offset
  // range or memory) is reported and leaves the sheet as it was.
  void SetFloatQueued(int32_t name, float value, uint32_t flags = 0);
  void SetVectorQueued(int32_t name, const ShaderVector& value, uint32_t flags = 0);
  void SetMatrixQueued(int32_t name, const float* matrix, uint32_t flags = 0);

  // Moves every queued entry to the end of its category (queue order kept within a category),
  // shifting the later categories; value bytes and hashes are not touched. Then the queue is empty.
  // False (reported; the queue and the sheet unchanged) when the arrays cannot grow.
  bool CommitPendingEntries();
  // Empties the sheet and the queue, keeping the buffers.
  void ClearKeepingBuffers();

  bool HasValues() const { return Count() != 0 || queued.size != 0; }
  int32_t QueuedCount() const { return static_cast<int32_t>(queued.size); }

  DynamicArray<QueuedSheetEntry> queued;

 private:
  // The entry word of the property (committed or queued) in the category; null when there is none.
  uint32_t* FindEntryWord(int32_t category, int32_t name);
  // The entry of the property (offset and flags), appended and queued when new; false when refused.
  bool FindOrQueue(int32_t category, int32_t name, uint32_t byteSize, uint32_t flags, uint32_t& entry);
  // Appends the value bytes and queues the entry; the offset of the bytes, or -1 when refused.
  int32_t AppendQueued(int32_t category, int32_t name, uint32_t byteSize, uint32_t entryFlags);
};

// Writes a vector into the per-draw sheet: kSheetSetAppend skips the search for an existing entry and
// always appends a new 16-byte value; otherwise an existing entry of the same id is overwritten.
// kSheetSetColor marks the entry as a colour and stores the value converted to linear.
void SetSheetVector(PerDrawValueSheet& sheet, int32_t propertyId, const ShaderVector& value, uint32_t flags);
