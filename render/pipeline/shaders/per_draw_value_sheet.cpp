/*
 * Collects property writes between draws and merges the new ones into the sheet's category layout
 * in one pass. A setter asks FindOrQueue for the property's entry word, which gives the offset
 * where the setter then copies the value. Committed and queued entries share the one values array,
 * so the merge moves names and entries but no value bytes. Until CommitPendingEntries runs, a
 * queued property is absent from the sheet's own names and entries.
 */
#include "render/pipeline/shaders/per_draw_value_sheet.h"

#include <cstring>

#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/device/programs/shader_property_name.h"

namespace {
constexpr int32_t kQueuedCategoryCount = 3;

// Reserves twice the capacity or the needed count, whichever is larger: from 8, a need of 9
// reserves 16 and a need of 20 reserves 20.
template <typename T>
bool ReserveDoubling(DynamicArray<T>& array, size_t needed) {
  if (array.Capacity() >= needed) return true;
  const size_t doubled = array.Capacity() * 2;
  return array.ReserveElements(doubled > needed ? doubled : needed);
}
}  // namespace

void PerDrawValueSheet::Construct(MemoryTag tag) {
  ShaderValueSheet::Construct(tag);
  queued = {};
  queued.tag = tag;
}

void PerDrawValueSheet::DestroyStorage() {
  ShaderValueSheet::DestroyStorage();
  queued.FreeStorage();
  queued = {};
}

// The pointer leads into entries or queued, so it holds only until that array grows or is
// rearranged. If appends queued the same name twice, the earliest queued one is found.
uint32_t* PerDrawValueSheet::FindEntryWord(int32_t category, int32_t name) {
  const int32_t index = Find(category, name);
  if (index >= 0) return &entries[static_cast<size_t>(index)];
  for (QueuedSheetEntry& entry : queued) {
    if (entry.category == category && entry.name == name) return &entry.entry;
  }
  return nullptr;
}

int32_t PerDrawValueSheet::AppendQueued(int32_t category, int32_t name, uint32_t byteSize, uint32_t entryFlags) {
  const size_t newValueSize = values.size + byteSize;
  if (newValueSize > kSheetValueByteLimit) {
    ENGINE_ERROR("Shader property '%s' is not added: its %u value bytes would take the sheet's %zu bytes past %zu",
                 ShaderPropertyName{name}.ToString(), byteSize, values.size, kSheetValueByteLimit);
    return -1;
  }
  // Both arrays grow before anything changes, so a refusal leaves the sheet as it was.
  if (!ReserveDoubling(queued, queued.size + 1) ||
      (values.Capacity() < newValueSize && !values.ReserveElements(newValueSize * 2))) {
    ENGINE_REPORT(kReportMemoryError, "Shader property '%s' is not added: out of memory",
                  ShaderPropertyName{name}.ToString());
    return -1;
  }
  // The old size becomes the offset: with 20 bytes in use, a vector gets offset 20 and the size
  // becomes 36. The setter fills the new bytes afterwards.
  const auto offset = static_cast<uint32_t>(values.size);
  values.size = newValueSize;
  queued.PushBack({category, name, offset | entryFlags});
  return static_cast<int32_t>(offset);
}

bool PerDrawValueSheet::FindOrQueue(int32_t category, int32_t name, uint32_t byteSize, uint32_t flags,
                                    uint32_t& entry) {
  uint32_t* word = (flags & kSheetSetAppend) != 0 ? nullptr : FindEntryWord(category, name);
  const uint32_t color = (flags & kSheetSetColor) != 0 ? kSheetEntryColor : 0;
  // The colour bit is only ever added here, so a property once marked is still converted when a
  // later write omits the flag.
  if (word != nullptr) {
    *word |= color;
    entry = *word;
    return true;
  }
  const int32_t offset = AppendQueued(category, name, byteSize, color);
  if (offset < 0) return false;
  entry = color | static_cast<uint32_t>(offset);
  return true;
}

void PerDrawValueSheet::SetFloatQueued(int32_t name, float value, uint32_t flags) {
  uint32_t entry = 0;
  if (!FindOrQueue(kSheetFloat, name, 4, flags, entry)) return;
  if ((entry & kSheetEntryColor) != 0 && IsLinearColorSpace()) value = SrgbToLinear(value);
  // The values.data pointer is read after FindOrQueue, which may have moved the buffer.
  std::memcpy(values.data + (entry & kSheetEntryOffsetMask), &value, sizeof value);
}

void PerDrawValueSheet::SetVectorQueued(int32_t name, const ShaderVector& value, uint32_t flags) {
  uint32_t entry = 0;
  if (!FindOrQueue(kSheetVector, name, 16, flags, entry)) return;
  const ShaderVector stored = (entry & kSheetEntryColor) != 0 ? ColorToLinear(value) : value;
  std::memcpy(values.data + (entry & kSheetEntryOffsetMask), &stored, sizeof stored);
}

// The colour bit is masked off, so a matrix is stored unconverted; a null matrix stores 64 zero
// bytes.
void PerDrawValueSheet::SetMatrixQueued(int32_t name, const float* matrix, uint32_t flags) {
  uint32_t entry = 0;
  if (!FindOrQueue(kSheetMatrix, name, 64, flags & ~kSheetSetColor, entry)) return;
  uint8_t* at = values.data + (entry & kSheetEntryOffsetMask);
  if (matrix != nullptr) {
    std::memcpy(at, matrix, 64);
  } else {
    std::memset(at, 0, 64);
  }
}

// With boundaries 0, 2, 3, 3, 4, 4 and a queue of one entry for category 0 and two for category 1,
// the total becomes 7. Category 1 starts at 3 instead of 2 and category 3 at 6 instead of 3. The
// new entries land at 2, 4 and 5, and the boundaries end as 0, 3, 6, 6, 7, 7.
bool PerDrawValueSheet::CommitPendingEntries() {
  if (queued.size == 0) return true;
  int32_t counts[kQueuedCategoryCount] = {0, 0, 0};
  for (const QueuedSheetEntry& entry : queued) {
    if (entry.category < 0 || entry.category >= kQueuedCategoryCount) {
      // The setters queue only the three categories; anything else has no place in the layout.
      ENGINE_ERROR("A queued shader property of category %d cannot be placed; it is dropped", entry.category);
      continue;
    }
    ++counts[entry.category];
  }
  const int32_t total = boundaries[5] + counts[0] + counts[1] + counts[2];
  // The sizes are raised only once both arrays have room, so a failure of the second leaves the
  // contents and the queue intact.
  if (!ReserveDoubling(names, static_cast<size_t>(total)) || !ReserveDoubling(entries, static_cast<size_t>(total))) {
    ENGINE_REPORT(kReportMemoryError, "The queued shader properties cannot be placed: out of memory");
    return false;
  }
  names.size = entries.size = static_cast<size_t>(total);
  // The new layout: each category's new start, and for the queued categories the insertion point
  // after its existing properties.
  int32_t newStart[kSheetCategoryCount];
  int32_t insertAt[kQueuedCategoryCount];
  int32_t position = 0;
  for (int32_t c = 0; c < kSheetCategoryCount; ++c) {
    newStart[c] = position;
    position += boundaries[c + 1] - boundaries[c];
    if (c < kQueuedCategoryCount) {
      insertAt[c] = position;
      position += counts[c];
    }
  }
  // Later categories first, each from its last element down, so nothing is overwritten unread.
  for (int32_t c = kSheetCategoryCount - 1; c >= 0; --c) {
    const int32_t shift = newStart[c] - boundaries[c];
    if (shift == 0) continue;
    for (int32_t i = boundaries[c + 1] - 1; i >= boundaries[c]; --i) {
      names[static_cast<size_t>(i + shift)] = names[static_cast<size_t>(i)];
      entries[static_cast<size_t>(i + shift)] = entries[static_cast<size_t>(i)];
    }
  }
  // The move above reads the old boundaries, so they change only after it.
  boundaries[1] += counts[0];
  boundaries[2] += counts[0] + counts[1];
  for (int32_t k = 3; k <= 5; ++k) boundaries[k] += counts[0] + counts[1] + counts[2];
  for (const QueuedSheetEntry& entry : queued) {
    // Skipped as in the count, since such a category would index outside insertAt.
    if (entry.category < 0 || entry.category >= kQueuedCategoryCount) continue;
    const auto at = static_cast<size_t>(insertAt[entry.category]++);
    names[at] = entry.name;
    entries[at] = entry.entry;
  }
  queued.size = 0;
  return true;
}

void PerDrawValueSheet::ClearKeepingBuffers() {
  Clear(true);
  // Queued entries hold offsets into the value bytes of the emptied sheet, so they must go with
  // it.
  queued.size = 0;
}

void SetSheetVector(PerDrawValueSheet& sheet, int32_t propertyId, const ShaderVector& value, uint32_t flags) {
  sheet.SetVectorQueued(propertyId, value, flags);
}
